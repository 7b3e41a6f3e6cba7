// What the settings panel asks of the local backend service and the host: the provider profiles (listed,
// created, updated and deleted), the service's address, the default image folder and the folder picker.
// Views reach the clients only through the engine; these pass straight through.
export {
  createProviderProfile,
  deleteProviderProfile,
  listProviderProfiles,
  resolveBackendBaseUrl,
  toSettingsProfile,
  updateProviderProfile,
  type ProviderProfile,
} from "../clients/backendClient";
export { getDefaultImageDirectory, pickImageDirectory } from "../clients/nativeStore";
