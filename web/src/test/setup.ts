// Shared set-up of every front-end test file.
import { configure } from "@testing-library/react";

// waitFor and findBy* give up after this long. Some suites talk to a real
// backend process on loopback; on a loaded two-core machine its answers can
// take longer than the library's default of one second.
configure({ asyncUtilTimeout: 10_000 });

// jsdom lays nothing out and cannot scroll; its window.scrollTo only reports that it is not implemented. The
// history grid's virtualizer restores the window's offset when it mounts, which here is a no-op as well.
if (typeof window !== "undefined") window.scrollTo = () => {};
