// The set-up a provider's test file shares: the service and a fake provider
// started together before the file's tests, both stopped after them, and the
// provider's recorded requests and answer cleared before each test.
import { after, before, beforeEach } from "node:test";
import type { FakeProvider } from "../../../e2e/fakeProvider.mjs";
import { startService, submitJob, waitForJob, type RunningService } from "./service.ts";

export interface ProviderSuiteOptions<P extends FakeProvider> {
  /** The service's extra environment. */
  env: Record<string, string>;
  startProvider: () => Promise<P>;
  /** Runs once both are up, before the first test. */
  started: (service: RunningService, provider: P) => Promise<void>;
}

export function useProviderSuite<P extends FakeProvider>(options: ProviderSuiteOptions<P>) {
  let service: RunningService | undefined;
  let provider: P | undefined;
  before(async () => {
    [service, provider] = await Promise.all([startService({ env: options.env }), options.startProvider()]);
    await options.started(service, provider);
  });
  after(async () => {
    await service?.stop();
    await provider?.close();
  });
  beforeEach(() => provider?.reset());
  return {
    /** Submits the form and answers the job once it has ended. */
    async run(form: FormData) {
      return waitForJob(service!, await submitJob(service!, form));
    },
  };
}
