import { cleanup, render } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import type { TaskRecord } from "../../lib/records";
import { ParamTag } from "./ParamTag";

afterEach(cleanup);

function task(params: Record<string, unknown>, actualParams?: Record<string, unknown>) {
  return { params, actualParams } as unknown as Pick<TaskRecord, "params" | "actualParams">;
}

function chips(container: HTMLElement) {
  return Array.from(container.querySelectorAll("[data-actual-value-chip]")).map((chip) => [
    chip.getAttribute("data-actual-value-chip"),
    chip.textContent,
  ]);
}

describe("ParamTag", () => {
  it.each([
    {
      name: "auto resolved",
      record: task({ size: "auto" }, { size: "1024x1024" }),
      text: "auto|1024x1024",
      chip: [["normal", "1024x1024"]],
    },
    {
      name: "mismatch",
      record: task({ size: "1536x1024" }, { size: "1024x1024" }),
      text: "1536x1024|1024x1024",
      chip: [["highlight", "1024x1024"]],
    },
    { name: "no actual value", record: task({ size: "1536x1024" }), text: "1536x1024", chip: [] },
    {
      name: "equal values",
      record: task({ size: "1024x1024" }, { size: "1024x1024" }),
      text: "1024x1024",
      chip: [],
    },
  ])("$name", ({ record, text, chip }) => {
    const { container } = render(<ParamTag task={record} paramKey="size" />);
    expect(container.textContent).toBe(text);
    expect(chips(container)).toEqual(chip);
  });

  it("compares with the actual params it is given", () => {
    const { container } = render(
      <ParamTag
        task={task({ quality: "high" }, { quality: "high" })}
        paramKey="quality"
        actualParams={{ quality: "low" }}
      />,
    );
    expect(container.textContent).toBe("high|low");
  });
});
