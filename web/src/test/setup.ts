// Shared set-up of every front-end test file.
import { configure } from "@testing-library/react";

// waitFor and findBy* give up after this long. Some suites talk to a real
// backend process on loopback; on a loaded two-core machine its answers can
// take longer than the library's default of one second.
configure({ asyncUtilTimeout: 10_000 });
