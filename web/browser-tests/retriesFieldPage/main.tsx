// The API tab with the app store behind its retries field, for typing into a real number input. Every
// value the field hands over is kept in window.__retriesWrites, in order.
import { createRoot } from "react-dom/client";
import { ApiSettingsTab } from "../../src/components/settings/ApiSettingsTab";
import { emptyProfileForm } from "../../src/components/settings/settingsForm";
import { useAppStore } from "../../src/store/appStore";
import "./page.css";

declare global {
  interface Window {
    __retriesWrites: number[];
    __store: typeof useAppStore;
  }
}

window.__retriesWrites = [];
window.__store = useAppStore;
const nothing = () => {};

function Page() {
  const retries = useAppStore((state) => state.settings.apiMaxRetries);
  return (
    <div className="p-4">
      <ApiSettingsTab
        apiMaxRetries={retries}
        activeProfileId=""
        profiles={[]}
        form={emptyProfileForm()}
        loading={false}
        saving={false}
        checking={false}
        errorText={null}
        onConfirm={nothing}
        onRetriesChange={(apiMaxRetries) => {
          window.__retriesWrites.push(apiMaxRetries);
          useAppStore.getState().setSettings({ apiMaxRetries });
        }}
        onChooseProfile={nothing}
        onNewProfile={nothing}
        onDeleteProfile={nothing}
        onFormChange={nothing}
        onChoosePreset={nothing}
        onSave={nothing}
      />
      <button type="button" id="elsewhere">
        elsewhere
      </button>
    </div>
  );
}

createRoot(document.getElementById("root")!).render(<Page />);
