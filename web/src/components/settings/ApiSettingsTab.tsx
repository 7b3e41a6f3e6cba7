import { useEffect, useRef, useState } from "react";
import type { DamagedStoreNotice } from "../../../../shared/backendProtocol";
import { composingChange, useNumberComposition } from "../../hooks/useNumberComposition";
import type { ProviderProfile } from "../../lib/providerProfile";
import { PlusIcon } from "../ui/icons";
import { ProviderProfileEditor } from "./ProviderProfileEditor";
import { SelectMenu, type SelectOption } from "../ui/SelectMenu";
import {
  SettingsTexts,
  damagedStoreMessage,
  profileEntryLabel,
  readRetriesText,
  type ProfileForm,
} from "./settingsForm";

export interface ApiSettingsTabProps {
  apiMaxRetries: number;
  activeProfileId: string;
  profiles: readonly ProviderProfile[];
  form: ProfileForm;
  loading: boolean;
  saving: boolean;
  checking: boolean;
  errorText: string | null;
  /** The backend's word that the stored profiles could not be read at its start. */
  damagedStore: DamagedStoreNotice | null;
  onConfirm: () => void;
  onRetriesChange: (retries: number) => void;
  onChooseProfile: (id: string) => void;
  onNewProfile: () => void;
  onDeleteProfile: (profile: { id: string; name: string }) => void;
  onFormChange: (change: Partial<ProfileForm>) => void;
  onChoosePreset: (baseUrl: string) => void;
  onSave: () => void;
}

const BOX = "rounded-2xl border border-gray-200 p-4 dark:border-gray-800";

/** The backend check, the retries setting, the provider profile list and the profile form. */
export function ApiSettingsTab(props: ApiSettingsTabProps) {
  const { profiles, form } = props;
  const entries: SelectOption<string>[] = profiles.map((profile) => ({
    label: profileEntryLabel(profile),
    value: profile.id,
    actions: [{ label: "删除", variant: "danger", onClick: () => props.onDeleteProfile(profile) }],
  }));

  return (
    <div className="space-y-4">
      <div className="grid gap-4 sm:grid-cols-[minmax(0,14rem)_minmax(0,1fr)]">
        <section className={`${BOX} flex flex-col gap-3`}>
          <button
            type="button"
            disabled={props.loading || props.checking}
            onClick={props.onConfirm}
            className="rounded-xl bg-blue-500 px-4 py-2 text-sm font-medium text-white transition-colors hover:bg-blue-600 disabled:cursor-not-allowed disabled:opacity-50"
          >
            确认
          </button>
          <RetriesField value={props.apiMaxRetries} onChange={props.onRetriesChange} />
        </section>
        <section className={BOX} aria-label="服务商配置">
          <div className="mb-3 flex items-center justify-between gap-2">
            <h3 className="text-sm font-semibold text-gray-800 dark:text-gray-100">服务商配置</h3>
            <button
              type="button"
              onClick={props.onNewProfile}
              className="inline-flex items-center gap-1 rounded-lg px-2 py-1 text-xs font-medium text-blue-600 transition-colors hover:bg-blue-50 dark:text-blue-400 dark:hover:bg-blue-500/10"
            >
              <PlusIcon className="h-3.5 w-3.5" />
              新建
            </button>
          </div>
          {props.loading ? (
            <p className="text-sm text-gray-500 dark:text-gray-400">{SettingsTexts.loadingProfiles}</p>
          ) : profiles.length > 0 ? (
            <SelectMenu
              value={props.activeProfileId || profiles[0].id}
              options={entries}
              onChange={props.onChooseProfile}
              className="rounded-xl border border-gray-200 bg-white px-3 py-2 text-sm text-gray-800 dark:border-gray-700 dark:bg-gray-900 dark:text-gray-100"
            />
          ) : (
            <p className="text-sm text-gray-500 dark:text-gray-400">{SettingsTexts.noProfiles}</p>
          )}
        </section>
      </div>
      {props.damagedStore && (
        <div
          data-damaged-store
          role="status"
          className="whitespace-pre-line break-all rounded-xl border border-amber-300 bg-amber-50 px-3 py-2 text-sm text-amber-800 dark:border-amber-500/30 dark:bg-amber-500/10 dark:text-amber-300"
        >
          {damagedStoreMessage(props.damagedStore)}
        </div>
      )}
      {props.errorText && (
        <div
          role="alert"

          className="whitespace-pre-line rounded-xl border border-red-200 bg-red-50 px-3 py-2 text-sm text-red-600 dark:border-red-500/30 dark:bg-red-500/10 dark:text-red-400"
        >
          {props.errorText}
        </div>
      )}
      <ProviderProfileEditor
        form={form}
        saving={props.saving}
        onChange={props.onFormChange}
        onChoosePreset={props.onChoosePreset}
        onSave={props.onSave}
        onDelete={() => {
          if (form.id === null) return;
          const listed = profiles.find((profile) => profile.id === form.id);
          props.onDeleteProfile({ id: form.id, name: listed?.name ?? form.name });
        }}
      />
    </div>
  );
}

/**
 * The retries number field. While it has the focus it shows what the user typed: the engine reports a
 * half-typed number ("-", "1e") as an empty value flagged as bad input, and writing the stored value back
 * then would put digits in front of the ones still to come ("-2" would end as "02"). Such text changes
 * nothing; leaving the field shows the stored value. Through an input method the field is read once the
 * composition ends: its steps in between (the selected text deleted, then the candidate put in) change nothing.
 */
function RetriesField({ value, onChange }: { value: number; onChange: (retries: number) => void }) {
  const [text, setText] = useState(String(value));
  const focused = useRef(false);
  const [field, setField] = useState<HTMLInputElement | null>(null);
  useEffect(() => {
    if (!focused.current) setText(String(value));
  }, [value]);

  const read = (input: HTMLInputElement): number | null => {
    if (input.validity.badInput) return null;
    const retries = readRetriesText(input.value);
    if (retries !== null) onChange(retries);
    return retries;
  };
  useNumberComposition(field, (input) => {
    setText(input.value);
    read(input);
  });

  return (
    <label className="flex flex-col gap-1.5">
      <span className="text-xs font-medium text-gray-500 dark:text-gray-400">API 重试次数</span>
      <input
        ref={setField}
        type="number"
        min={0}
        max={3}
        step={1}
        value={text}
        onFocus={() => {
          focused.current = true;
        }}
        onChange={(event) => {
          setText(event.target.value);
          if (!composingChange(event)) read(event.target);
        }}
        onBlur={(event) => {
          focused.current = false;
          setText(String(read(event.target) ?? value));
        }}
        className="w-full rounded-xl border border-gray-200 bg-white px-3 py-2 text-sm text-gray-800 outline-none focus:border-blue-400 dark:border-gray-700 dark:bg-gray-900 dark:text-gray-100"
      />
    </label>
  );
}
