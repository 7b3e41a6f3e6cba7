import type { SettingsRecord } from "../../lib/records";
import { Checkbox } from "../ui/Checkbox";
import { shownImageFolder } from "./settingsForm";

type BooleanSetting =
  | "clearInputAfterSubmit"
  | "persistInputOnRestart"
  | "reuseTaskApiProfileTemporarily"
  | "alwaysShowRetryButton"
  | "enterSubmit";

const SWITCHES: readonly { field: BooleanSetting; label: string }[] = [
  { field: "clearInputAfterSubmit", label: "提交后清空提示词和参考图" },
  { field: "persistInputOnRestart", label: "重启后恢复未提交的输入" },
  { field: "reuseTaskApiProfileTemporarily", label: "复用历史任务时临时使用该任务的服务商配置" },
  { field: "alwaysShowRetryButton", label: "始终显示重试按钮" },
  { field: "enterSubmit", label: "按 Enter 直接提交" },
];

export interface GeneralSettingsTabProps {
  settings: SettingsRecord;
  defaultImageFolder: string;
  picking: boolean;
  onChange: (partial: Partial<SettingsRecord>) => void;
  onPickFolder: () => void;
}

const BUTTON =
  "shrink-0 rounded-xl border border-gray-200 px-3 py-2 text-sm font-medium text-gray-600 transition-colors hover:bg-gray-50 disabled:cursor-not-allowed disabled:opacity-50 dark:border-gray-700 dark:text-gray-300 dark:hover:bg-gray-800";

/** The general switches and the image folder. */
export function GeneralSettingsTab({
  settings,
  defaultImageFolder,
  picking,
  onChange,
  onPickFolder,
}: GeneralSettingsTabProps) {
  return (
    <div className="space-y-6">
      <div className="flex flex-col gap-3">
        {SWITCHES.map(({ field, label }) => (
          <Checkbox
            key={field}
            label={label}
            checked={settings[field]}
            onChange={(checked) => onChange({ [field]: checked })}
          />
        ))}
      </div>
      <div className="flex flex-col gap-2">
        <span className="text-xs font-medium text-gray-500 dark:text-gray-400">本地图片保存目录</span>
        <div className="flex items-center gap-2">
          <div
            data-testid="image-folder"

            className="min-w-0 flex-1 truncate rounded-xl border border-gray-200 bg-gray-50 px-3 py-2 font-mono text-xs text-gray-600 dark:border-gray-700 dark:bg-gray-800/60 dark:text-gray-300"
          >
            {shownImageFolder(settings.localImageDirectory, defaultImageFolder)}
          </div>
          <button type="button" className={BUTTON} disabled={picking} onClick={onPickFolder}>
            {picking ? "选择中..." : "更改"}
          </button>
          {settings.localImageDirectory.trim() !== "" && (
            <button type="button" className={BUTTON} onClick={() => onChange({ localImageDirectory: "" })}>
              恢复默认
            </button>
          )}
        </div>
      </div>
    </div>
  );
}
