import { useEffect, useRef, type ReactNode } from "react";
import {
  ADB_QUALITY_TIERS,
  adbModelName,
  presetBaseUrlFor,
  type ProfileMode,
  type ProviderType,
} from "../../lib/records";
import { TrashIcon } from "../ui/icons";
import { SelectMenu } from "../ui/SelectMenu";
import { MODE_OPTIONS, MODEL_OPTIONS, PRESET_OPTIONS, TYPE_OPTIONS, type ProfileForm } from "./settingsForm";

export interface ProviderProfileEditorProps {
  form: ProfileForm;
  saving: boolean;
  onChange: (change: Partial<ProfileForm>) => void;
  onChoosePreset: (baseUrl: string) => void;
  onSave: () => void;
  onDelete: () => void;
}

const INPUT =
  "w-full rounded-xl border border-gray-200 bg-white px-3 py-2 text-sm text-gray-800 outline-none transition-colors focus:border-blue-400 dark:border-gray-700 dark:bg-gray-900 dark:text-gray-100";
const SELECT_TRIGGER =
  "rounded-xl border border-gray-200 bg-white px-3 py-2 text-sm text-gray-800 dark:border-gray-700 dark:bg-gray-900 dark:text-gray-100";

function Field({ label, children }: { label: string; children: ReactNode }) {
  return (
    <div data-field={label} className="flex flex-col gap-1.5">
      <span className="text-xs font-medium text-gray-500 dark:text-gray-400">{label}</span>
      {children}
    </div>
  );
}

/** The form that creates or edits one provider profile. */
export function ProviderProfileEditor({
  form,
  saving,
  onChange,
  onChoosePreset,
  onSave,
  onDelete,
}: ProviderProfileEditorProps) {
  const editing = form.id !== null;
  // The key field is left uncontrolled: React mirrors a controlled value into the value attribute, where a
  // style sheet's attribute selector could match the typed key. Setting the property writes no attribute.
  const keyField = useRef<HTMLInputElement>(null);
  useEffect(() => {
    const field = keyField.current;
    if (field && field.value !== form.apiKey) field.value = form.apiKey;
  }, [form.apiKey]);
  return (
    <section className="rounded-2xl border border-gray-200 p-4 dark:border-gray-800">
      <h3 className="mb-4 text-sm font-semibold text-gray-800 dark:text-gray-100">
        {editing ? "编辑配置" : "创建配置"}
      </h3>
      <div className="grid gap-4 sm:grid-cols-2">
        <Field label="名称">
          <input
            type="text"
            aria-label="名称"
            className={INPUT}
            value={form.name}
            onChange={(event) => onChange({ name: event.target.value })}
          />
        </Field>
        <Field label="服务商">
          <SelectMenu
            value={presetBaseUrlFor(form.baseUrl)}
            options={PRESET_OPTIONS}
            onChange={onChoosePreset}
            className={SELECT_TRIGGER}
          />
        </Field>
        <Field label="类型">
          <SelectMenu<ProviderType>
            value={form.type}
            options={TYPE_OPTIONS}
            onChange={(type) => onChange({ type })}
            className={SELECT_TRIGGER}
          />
        </Field>
        <Field label="API Key">
          <input
            type="password"
            aria-label="API Key"
            autoComplete="off"
            className={INPUT}
            ref={keyField}
            placeholder={form.hasApiKey ? "留空则保留原有密钥" : "必填"}
            onChange={(event) => onChange({ apiKey: event.target.value })}
          />
        </Field>
        {form.type === "gemini" ? (
          <p className="text-xs leading-relaxed text-gray-500 sm:col-span-2 dark:text-gray-400">
            模型档位（Pro / Flash）、比例和分辨率在生图页选择，比例与分辨率会作为 imageConfig 传入。
          </p>
        ) : (
          <>
            <Field label="模型模式">
              <SelectMenu<ProfileMode>
                value={form.mode}
                options={MODE_OPTIONS}
                onChange={(mode) => onChange({ mode })}
                className={SELECT_TRIGGER}
              />
            </Field>
            <Field label="模型">
              <SelectMenu
                value={form.model}
                options={MODEL_OPTIONS}
                onChange={(model) => onChange({ model })}
                className={SELECT_TRIGGER}
              />
            </Field>
            {form.mode === "adb" && (
              <div
                data-testid="adb-models"
                className="rounded-xl bg-gray-50 px-3 py-2 text-xs text-gray-600 sm:col-span-2 dark:bg-gray-800/60 dark:text-gray-300"
              >
                <ul className="space-y-0.5 font-mono">
                  {ADB_QUALITY_TIERS.map((tier) => (
                    <li key={tier}>{adbModelName(tier, form.model)}</li>
                  ))}
                </ul>
                <p className="mt-1.5 text-gray-500 dark:text-gray-400">由「质量」选择决定实际使用的模型。</p>
              </div>
            )}
          </>
        )}
      </div>
      <div className="mt-5 flex items-center gap-2">
        <button
          type="button"
          disabled={saving}
          onClick={onSave}
          className="rounded-xl bg-blue-500 px-5 py-2 text-sm font-medium text-white transition-colors hover:bg-blue-600 disabled:cursor-not-allowed disabled:opacity-50"
        >
          {saving ? "正在保存..." : "保存"}
        </button>
        {editing && (
          <button
            type="button"
            aria-label="删除配置"
            title="删除配置"
            onClick={onDelete}
            className="rounded-xl border border-red-200 p-2 text-red-500 transition-colors hover:bg-red-50 dark:border-red-500/30 dark:hover:bg-red-500/10"
          >
            <TrashIcon className="h-4 w-4" />
          </button>
        )}
      </div>
    </section>
  );
}
