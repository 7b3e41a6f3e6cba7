import { version } from "../../package.json";

/** Version of the running program, the same as the application description's (both read package.json). */
export const APP_VERSION: string = version;

/** The project's public repository on the code-hosting service. */
export const REPOSITORY_PATH = "Quillory/vardelle";
export const REPOSITORY_WEB_BASE = "https://github.com";
export const REPOSITORY_URL = `${REPOSITORY_WEB_BASE}/${REPOSITORY_PATH}`;
