// What the settings panel asks of the local backend service and the host: the provider profiles (listed,
// created, updated and deleted), the service's address, the default image folder and the folder picker.
// Views reach the clients only through the engine; these pass straight through.
import { failureMessage, isFailedConnection } from "../lib/failureMessage";
import { EngineTexts } from "./texts";

export { resolveBackendBaseUrl } from "../clients/backendConnection";
export {
  createProviderProfile,
  deleteProviderProfile,
  listProviderProfiles,
  readProviderProfiles,
  updateProviderProfile,
  type DamagedStoreNotice,
} from "../clients/providerProfiles";
export { toSettingsProfile, type ProviderProfile } from "../lib/providerProfile";
export { getDefaultImageDirectory, pickImageDirectory } from "../clients/nativeStore";

/**
 * The text for a failed exchange with the backend: a connection that was never made in the system's own
 * words (the web view's "Load failed" tells the user nothing), else the failure's message, which for a
 * backend the host could not start is the host's own sentence.
 */
export function backendFailureText(failure: unknown): string {
  return isFailedConnection(failure) ? EngineTexts.hintNoBackend : failureMessage(failure);
}
