// The provider profiles the tests create, pointing at a fake provider: an
// OpenAI-style relay under the fake's /v1, a Gemini service at its root. A
// profile without a key leaves `apiKey` out; `overrides` change any field.
import { createProfile, type RunningService } from "./service.ts";

type Overrides = Record<string, unknown>;

const withKey = (apiKey: string | undefined) => (apiKey === undefined ? {} : { apiKey });

export function openAiProfile(
  provider: { url: string },
  apiKey: string | undefined,
  overrides: Overrides = {},
) {
  return {
    name: "OpenAI relay",
    type: "openai",
    baseUrl: `${provider.url}/v1`,
    model: "gpt-image-2",
    mode: "normal",
    ...withKey(apiKey),
    ...overrides,
  };
}

export function geminiProfile(
  provider: { url: string },
  apiKey: string | undefined,
  overrides: Overrides = {},
) {
  return {
    name: "Gemini",
    type: "gemini",
    baseUrl: provider.url,
    model: "gemini-3.1-flash-image",
    mode: "normal",
    ...withKey(apiKey),
    ...overrides,
  };
}

/** Creates the profile and answers its id. */
export async function createProfileId(service: RunningService, input: Overrides): Promise<string> {
  return (await createProfile(service, input)).id;
}
