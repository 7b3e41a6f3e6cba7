/** Version of the running program, the same as the application description's. */
export const APP_VERSION = "0.4.13";

/** The project's public repository on the code-hosting service. */
export const REPOSITORY_PATH = "Quillory/vardelle";
export const REPOSITORY_WEB_BASE = "https://github.com";
export const REPOSITORY_URL = `${REPOSITORY_WEB_BASE}/${REPOSITORY_PATH}`;
