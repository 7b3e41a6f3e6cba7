// The provider profiles the tests create, pointing at a fake provider: an
// OpenAI-style relay under the fake's /v1, a Gemini service at its root. A
// profile without a key leaves `apiKey` out; `overrides` change any field.
import { createProfile, type RunningService } from "./service.ts";

type Overrides = Record<string, unknown>;

const KINDS = {
  openai: { name: "OpenAI relay", path: "/v1", model: "gpt-image-2" },
  gemini: { name: "Gemini", path: "", model: "gemini-3.1-flash-image" },
};

function profileOf(
  type: keyof typeof KINDS,
  provider: { url: string },
  apiKey: string | undefined,
  overrides: Overrides,
) {
  const { name, path, model } = KINDS[type];
  return {
    name,
    type,
    baseUrl: `${provider.url}${path}`,
    model,
    mode: "normal",
    ...(apiKey === undefined ? {} : { apiKey }),
    ...overrides,
  };
}

export const openAiProfile = (
  provider: { url: string },
  apiKey: string | undefined,
  overrides: Overrides = {},
) => profileOf("openai", provider, apiKey, overrides);

export const geminiProfile = (
  provider: { url: string },
  apiKey: string | undefined,
  overrides: Overrides = {},
) => profileOf("gemini", provider, apiKey, overrides);

/** Creates the profile and answers its id. */
export async function createProfileId(service: RunningService, input: Overrides): Promise<string> {
  return (await createProfile(service, input)).id;
}
