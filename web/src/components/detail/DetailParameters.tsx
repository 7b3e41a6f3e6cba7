// The detail view's parameters: where the task was sent (when it says) and its parameter cells.
import type { ReactNode } from "react";

export interface ParameterCell {
  label: string;
  value: ReactNode;
}

export interface DetailParametersProps {
  /** Whether the task names its provider, profile or model: the source box shows only then. */
  showSource: boolean;
  profileText: string;
  modelText: string;
  cells: ParameterCell[];
}

export function DetailParameters({ showSource, profileText, modelText, cells }: DetailParametersProps) {
  return (
    <section>
      <h3 className="mb-2 text-sm font-semibold text-gray-900 dark:text-gray-100">参数配置</h3>
      {showSource && (
        <div
          data-source-box
          className="mb-3 rounded-xl bg-gray-50 px-3 py-2 text-xs text-gray-600 dark:bg-gray-800/60 dark:text-gray-300"
        >
          来源
          <br />
          <b>本地后端</b>
          {" · "}
          {profileText}
          {" · "}
          {modelText}
        </div>
      )}
      <div data-param-grid className="grid grid-cols-2 gap-2">
        {cells.map((cell) => (
          <div key={cell.label} className="rounded-xl border border-gray-100 px-3 py-2 dark:border-gray-800">
            <div className="text-[11px] text-gray-400">{cell.label}</div>
            <div className="text-sm text-gray-800 dark:text-gray-200">{cell.value}</div>
          </div>
        ))}
      </div>
    </section>
  );
}
