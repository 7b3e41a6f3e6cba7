// The settings overlay: general switches and the image folder, the provider profiles kept by the
// local backend service (listed, created, updated and deleted over its HTTP interface and copied into
// the settings), and the clearing of stored data. It stays mounted while closed so that its tab, form
// and boxes survive; every opening reads the backend URL, the default folder and the profile list anew.

import { useEffect, useRef, useState } from "react";
import {
  createProviderProfile,
  deleteProviderProfile,
  readProviderProfiles,
  resolveBackendBaseUrl,
  toSettingsProfile,
  updateProviderProfile,
  type DamagedStoreNotice,
  type ProviderProfile,
  getDefaultImageDirectory,
  pickImageDirectory,
  backendFailureText,
} from "../../engine/settingsActions";
import { failureMessage } from "../../lib/failureMessage";
import { clearData } from "../../engine/taskEngine";
import { useEscapeClose } from "../../hooks/useEscapeClose";
import { useScrollLock } from "../../hooks/useScrollLock";
import { LayerLevel, useModalFocus } from "../../hooks/useModalFocus";
import type { SettingsRecord } from "../../lib/records";
import { useAppStore } from "../../store/appStore";
import { ApiSettingsTab } from "./ApiSettingsTab";
import { DataSettingsTab } from "./DataSettingsTab";
import { GeneralSettingsTab } from "./GeneralSettingsTab";
import { CloseIcon } from "../ui/icons";
import {
  SETTINGS_TABS,
  SettingsTexts,
  activeIdIn,
  checkProfileForm,
  deleteProfileMessage,
  emptyProfileForm,
  formForActive,
  profileFormOf,
  profileInputOf,
  withFormChange,
  withPreset,
  type BackendStatus,
  type ProfileForm,
  type SettingsTab,
} from "./settingsForm";

const store = () => useAppStore.getState();

export function SettingsPanel() {
  const open = useAppStore((state) => state.showSettings);
  const settings = useAppStore((state) => state.settings);
  const setSettings = useAppStore((state) => state.setSettings);
  const setShowSettings = useAppStore((state) => state.setShowSettings);

  const [tab, setTab] = useState<SettingsTab>("api");
  const [backendUrl, setBackendUrlState] = useState(settings.backendBaseUrl);
  const [backendProfiles, setBackendProfiles] = useState<ProviderProfile[]>([]);
  const [form, setForm] = useState<ProfileForm>(emptyProfileForm);
  const [loading, setLoading] = useState(false);
  const [saving, setSaving] = useState(false);
  const [errorText, setErrorText] = useState<string | null>(null);
  const [damagedStore, setDamagedStore] = useState<DamagedStoreNotice | null>(null);
  const [status, setStatus] = useState<BackendStatus>("checking");
  const [clearConfig, setClearConfig] = useState(true);
  const [clearTasks, setClearTasks] = useState(true);
  const [defaultImageFolder, setDefaultImageFolder] = useState("");
  const [picking, setPicking] = useState(false);

  // The asynchronous steps read the URL as it stands when they run, not as it stood when they began.
  const backendUrlRef = useRef(backendUrl);
  const setBackendUrl = (url: string) => {
    backendUrlRef.current = url;
    setBackendUrlState(url);
  };

  const panelRef = useRef<HTMLDivElement>(null);
  const close = () => setShowSettings(false);
  useEscapeClose(open, close);
  useScrollLock(open, panelRef);
  useModalFocus(panelRef, { open, level: LayerLevel.settingsPanel });

  /**
   * Asks the host for the backend's URL and writes it into the settings; outside the desktop window the
   * one in use stays. Rejects, writing nothing, when the host cannot bring its backend up.
   */
  const refreshBackendUrl = async (fallback: string = backendUrlRef.current): Promise<string> => {
    setStatus("checking");
    const url = await resolveBackendBaseUrl(fallback);
    setBackendUrl(url);
    store().setSettings({ backendBaseUrl: url });
    return url;
  };

  /** Copies the backend's list into the settings with the given profile active. */
  const adoptProfiles = (url: string, profiles: ProviderProfile[], activeProfileId: string) => {
    setBackendProfiles(profiles);
    store().setSettings({ backendBaseUrl: url, profiles: profiles.map(toSettingsProfile), activeProfileId });
  };

  /** Reads the backend's list, and keeps its word on stored profiles it could not read. */
  const listProfiles = async (url: string): Promise<ProviderProfile[]> => {
    const listed = await readProviderProfiles(url);
    setDamagedStore(listed.damagedStore);
    return listed.profiles;
  };

  const showBackendFailure = (failure: unknown) => {
    setStatus("error");
    setErrorText(backendFailureText(failure));
  };

  // Counts the user's edits of the form, so that a listing that arrives after the user began typing
  // never replaces what was typed (a half-replaced key could otherwise be saved).
  const formEdits = useRef(0);
  const editForm = (change: (current: ProfileForm) => ProfileForm) => {
    formEdits.current += 1;
    setForm(change);
  };

  const loadProfiles = async (
    url: string = backendUrlRef.current,
    editsAtStart: number = formEdits.current,
  ): Promise<void> => {
    setLoading(true);
    setErrorText(null);
    try {
      const profiles = await listProfiles(url);
      const active = activeIdIn(profiles, store().settings.activeProfileId);
      adoptProfiles(url, profiles, active);
      if (formEdits.current === editsAtStart) setForm(formForActive(profiles, active));
      setStatus("ready");
    } catch (failure) {
      showBackendFailure(failure);
    } finally {
      setLoading(false);
    }
  };

  /** Lists the profiles at the URL the host gives; a host without a backend shows why in the red box. */
  const refreshAndLoad = async (editsAtStart: number, fallback?: string): Promise<void> => {
    let url: string;
    try {
      url = await refreshBackendUrl(fallback);
    } catch (failure) {
      showBackendFailure(failure);
      return;
    }
    await loadProfiles(url, editsAtStart);
  };

  useEffect(() => {
    if (!open) return;
    const configured = store().settings.backendBaseUrl;
    setBackendUrl(configured);
    getDefaultImageDirectory().then(setDefaultImageFolder, () => {});
    void refreshAndLoad(formEdits.current, configured);
    // Only the opening itself starts this; the steps read the store as it is when they run.
  }, [open]);

  useEffect(() => {
    if (open) setBackendUrl(settings.backendBaseUrl);
  }, [open, settings.backendBaseUrl]);

  const confirmBackend = () => refreshAndLoad(formEdits.current);

  const chooseProfile = (id: string) => {
    const profile = backendProfiles.find((entry) => entry.id === id);
    setSettings({ profiles: backendProfiles.map(toSettingsProfile), activeProfileId: id });
    if (profile) setForm(profileFormOf(profile));
  };

  const saveProfile = async () => {
    const problem = checkProfileForm(form);
    if (problem) {
      setErrorText(problem);
      return;
    }
    const input = profileInputOf(form);
    const profileId = form.id;
    setSaving(true);
    setErrorText(null);
    let listed = false;
    try {
      const url = await refreshBackendUrl();
      const saved =
        profileId !== null
          ? await updateProviderProfile(url, profileId, input)
          : await createProviderProfile(url, input);
      // The form takes the saved profile at once: should the list read below fail, a second 保存 must
      // update this profile rather than create another one.
      setForm(profileFormOf(saved));
      const profiles = await listProfiles(url);
      listed = true;
      adoptProfiles(url, profiles, saved.id);
      store().showToast(
        profileId !== null ? SettingsTexts.profileUpdated : SettingsTexts.profileCreated,
        "success",
      );
    } catch (failure) {
      setErrorText(backendFailureText(failure));
    } finally {
      // The URL refresh marked the backend as being checked; the outcome of this exchange settles it.
      setStatus(listed ? "ready" : "error");
      setSaving(false);
    }
  };

  const deleteProfile = async (profile: { id: string; name: string }) => {
    let listed = false;
    try {
      const url = await refreshBackendUrl();
      await deleteProviderProfile(url, profile.id);
      const profiles = await listProfiles(url);
      listed = true;
      const active = activeIdIn(profiles, store().settings.activeProfileId);
      adoptProfiles(url, profiles, active);
      setForm((current) =>
        current.id !== null && current.id !== profile.id && profiles.some((entry) => entry.id === current.id)
          ? current
          : formForActive(profiles, active),
      );
      store().showToast(SettingsTexts.profileDeleted, "success");
    } catch (failure) {
      store().showToast(backendFailureText(failure), "error");
    } finally {
      setStatus(listed ? "ready" : "error");
    }
  };

  const askDeleteProfile = (profile: { id: string; name: string }) => {
    store().setConfirmDialog({
      title: SettingsTexts.deleteTitle,
      message: deleteProfileMessage(profile.name),
      tone: "danger",
      action: () => deleteProfile(profile),
    });
  };

  const pickFolder = async () => {
    setPicking(true);
    try {
      const folder = await pickImageDirectory();
      if (folder !== null) store().setSettings({ localImageDirectory: folder });
    } catch (failure) {
      store().showToast(failureMessage(failure), "error");
    } finally {
      setPicking(false);
    }
  };

  const askClearData = () => {
    const options = { clearConfig, clearTasks };
    store().setConfirmDialog({
      title: SettingsTexts.clearTitle,
      message: SettingsTexts.clearMessage,
      tone: "danger",
      // clearData reports its own failures and success.
      action: async () => {
        await clearData(options);
        if (options.clearConfig) setBackendUrl(store().settings.backendBaseUrl);
      },
    });
  };

  if (!open) return null;

  const writeSetting = (partial: Partial<SettingsRecord>) => setSettings(partial);

  return (
    <div className="fixed inset-0 z-50 flex items-center justify-center p-4" data-no-drag-select>
      <div
        data-testid="settings-backdrop"
        className="animate-overlay-in absolute inset-0 bg-black/30 backdrop-blur-sm dark:bg-black/50"
        onClick={close}
      />
      <div
        ref={panelRef}
        role="dialog"
        aria-modal="true"
        aria-labelledby="settings-panel-title"
        tabIndex={-1}
        className="animate-modal-in relative flex h-[86vh] max-h-[760px] w-full max-w-4xl flex-col overflow-hidden rounded-3xl outline-none border border-white/60 bg-white shadow-2xl dark:border-gray-800 dark:bg-gray-900"
      >
        <header className="flex shrink-0 items-start justify-between gap-4 border-b border-gray-100 px-6 py-4 dark:border-gray-800">
          <div>
            <h2 id="settings-panel-title" className="text-lg font-bold text-gray-900 dark:text-gray-100">
              {SettingsTexts.title}
            </h2>
            <p className="mt-0.5 text-xs text-gray-500 dark:text-gray-400">{SettingsTexts.subtitle}</p>
          </div>
          <button
            type="button"
            aria-label={SettingsTexts.close}
            onClick={close}
            className="rounded-xl p-2 text-gray-400 transition-colors hover:bg-gray-100 hover:text-gray-600 dark:hover:bg-gray-800 dark:hover:text-gray-200"
          >
            <CloseIcon className="h-5 w-5" />
          </button>
        </header>
        <div className="flex min-h-0 flex-1 flex-col sm:flex-row">
          <nav
            role="tablist"
            className="flex shrink-0 gap-1 border-b border-gray-100 px-4 py-2 sm:w-48 sm:flex-col sm:border-b-0 sm:border-r sm:px-3 sm:py-4 dark:border-gray-800"
          >
            {SETTINGS_TABS.map((entry) => (
              <button
                key={entry.id}
                type="button"
                role="tab"
                aria-selected={tab === entry.id}
                onClick={() => setTab(entry.id)}
                className={`rounded-xl px-3 py-2 text-left text-sm font-medium transition-colors ${
                  tab === entry.id
                    ? "bg-blue-50 text-blue-600 dark:bg-blue-500/15 dark:text-blue-300"
                    : "text-gray-600 hover:bg-gray-50 dark:text-gray-300 dark:hover:bg-gray-800"
                }`}
              >
                {entry.label}
              </button>
            ))}
          </nav>
          <div role="tabpanel" className="min-h-0 flex-1 overflow-y-auto p-5 sm:p-6">
            {tab === "general" && (
              <GeneralSettingsTab
                settings={settings}
                defaultImageFolder={defaultImageFolder}
                picking={picking}
                onChange={writeSetting}
                onPickFolder={() => void pickFolder()}
              />
            )}
            {tab === "api" && (
              <ApiSettingsTab
                apiMaxRetries={settings.apiMaxRetries}
                activeProfileId={settings.activeProfileId}
                profiles={backendProfiles}
                form={form}
                loading={loading}
                saving={saving}
                checking={status === "checking"}
                errorText={errorText}
                damagedStore={damagedStore}
                onConfirm={() => void confirmBackend()}
                onRetriesChange={(apiMaxRetries) => writeSetting({ apiMaxRetries })}
                onChooseProfile={chooseProfile}
                onNewProfile={() => setForm(emptyProfileForm())}
                onDeleteProfile={askDeleteProfile}
                onFormChange={(change) => editForm((current) => withFormChange(current, change))}
                onChoosePreset={(baseUrl) => editForm((current) => withPreset(current, baseUrl))}
                onSave={() => void saveProfile()}
              />
            )}
            {tab === "data" && (
              <DataSettingsTab
                clearConfig={clearConfig}
                clearTasks={clearTasks}
                onClearConfigChange={setClearConfig}
                onClearTasksChange={setClearTasks}
                onClear={askClearData}
              />
            )}
          </div>
        </div>
      </div>
    </div>
  );
}
