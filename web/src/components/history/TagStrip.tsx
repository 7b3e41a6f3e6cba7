import type { TouchEvent } from "react";
import { resolveParamDisplay } from "../../lib/paramDisplay";
import type { TaskRecord } from "../../lib/records";
import { CodeIcon, EditIcon, SparkleIcon } from "../ui/icons";
import { ParamValue } from "./ParamValue";
import { Tag } from "./Tag";

/** The model whose name the card leaves out. */
const DEFAULT_CARD_MODEL = "gpt-image-2";

/** A card's tags: the profile, the model, a mask, and the parameters that differ from their defaults. */
export function TagStrip({ task }: { task: TaskRecord }) {
  const params = task.params;
  const gemini = task.apiProviderType === "gemini";
  const profileText = task.apiProfileName || task.apiProvider || "";
  const model = task.apiModel;
  const formatMismatch = resolveParamDisplay(task, "output_format", task.actualParams).isMismatch;
  const countMismatch = resolveParamDisplay(task, "n", task.actualParams).isMismatch;
  const stop = (event: TouchEvent) => event.stopPropagation();
  return (
    <div
      data-tag-scroll-area
      className="hide-scrollbar flex min-w-0 items-center gap-1.5 overflow-x-auto whitespace-nowrap"
      style={{
        maskImage: "linear-gradient(to right, black calc(100% - 1.5rem), transparent)",
        WebkitMaskImage: "linear-gradient(to right, black calc(100% - 1.5rem), transparent)",
      }}
      onTouchStart={stop}
      onTouchMove={stop}
      onTouchEnd={stop}
      onTouchCancel={stop}
    >
      {profileText !== "" && (
        <Tag title={profileText}>
          <CodeIcon className="h-3 w-3 shrink-0" />
          <span className="max-w-[8rem] truncate">{profileText}</span>
        </Tag>
      )}
      {!gemini && model !== "" && model !== DEFAULT_CARD_MODEL && (
        <Tag title={model}>
          <SparkleIcon className="h-3 w-3 shrink-0" />
          <span className="max-w-[8rem] truncate">{model}</span>
        </Tag>
      )}
      {task.maskImageId && (
        <Tag className="bg-blue-50 text-blue-600 dark:bg-blue-500/15 dark:text-blue-300">
          <EditIcon className="h-3 w-3" />
          局部重绘
        </Tag>
      )}
      {gemini && (
        <>
          <Tag>
            比例 <span>{params.geminiAspectRatio || "1:1"}</span>
          </Tag>
          <Tag>
            分辨率 <span>{String(params.geminiResolution || "2k").toUpperCase()}</span>
          </Tag>
          <Tag>
            模型 <span>{(params.geminiVariant || "flash") === "pro" ? "Pro" : "Flash"}</span>
          </Tag>
        </>
      )}
      {!gemini && params.quality !== "auto" && (
        <Tag>
          质量 <ParamValue task={task} paramKey="quality" />
        </Tag>
      )}
      {!gemini && params.size !== "auto" && (
        <Tag>
          尺寸 <ParamValue task={task} paramKey="size" />
        </Tag>
      )}
      {!gemini && (params.output_format !== "png" || formatMismatch) && (
        <Tag>
          格式 <ParamValue task={task} paramKey="output_format" />
        </Tag>
      )}
      {(Number(params.n) > 1 || countMismatch) && (
        <Tag>
          数量 <ParamValue task={task} paramKey="n" />
        </Tag>
      )}
    </div>
  );
}
