// Layout fixture for the select menu in a real engine: one menu near the bottom of a scrolling panel
// that has plenty of window room below it, and one in the open page.
import { useState } from "react";
import { createRoot } from "react-dom/client";
import { SelectMenu, type SelectOption } from "../../src/components/ui/SelectMenu";
import "./page.css";

const OPTIONS: SelectOption<string>[] = Array.from({ length: 12 }, (_, index) => ({
  label: `选项 ${index + 1}`,
  value: `v${index + 1}`,
}));

function Menu({ id }: { id: string }) {
  const [value, setValue] = useState("v1");
  return (
    <div id={id} className="w-64">
      <SelectMenu
        value={value}
        options={OPTIONS}
        onChange={setValue}
        className="rounded-xl border bg-white px-3 py-2 text-sm"
      />
    </div>
  );
}

function Page() {
  return (
    <div className="p-4">
      <div id="panel" className="h-[300px] w-80 overflow-y-auto border p-2">
        <div className="h-[220px]" />
        <Menu id="inner" />
        <div className="h-[400px]" />
      </div>
      <div className="mt-4">
        <Menu id="outer" />
      </div>
    </div>
  );
}

createRoot(document.getElementById("root")!).render(<Page />);
