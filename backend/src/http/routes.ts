// The HTTP interface used by the page: provider profiles and generation jobs.
import type { IncomingMessage, ServerResponse } from "node:http";
import { parseJobForm, type JobForm } from "../jobs/jobForm.ts";
import { IMAGE_LINKS_PARAM, TOTAL_IMAGE_PAYLOAD_LIMIT_BYTES } from "../../../shared/backendProtocol.ts";
import { ADB_QUALITY_TIERS, isAdbQualityTier } from "../../../shared/generationOptions.ts";
import { jobImageBytes, linkedResult } from "../jobs/jobImages.ts";
import type { JobRegistry } from "../jobs/jobRegistry.ts";
import { logLine } from "../log.ts";
import { parseProfileInput, type ProviderType } from "../profiles.ts";
import type { ProviderAdapter, ProviderTarget } from "../providers/types.ts";
import type { ProfileStore, StoredProfile } from "../store/profileStore.ts";
import { declaredOver, readJsonBody } from "./body.ts";
import { corsHeaders, hasToken, isAllowedHost, isAllowedOrigin, preflightHeaders } from "./guard.ts";
import { badRequest, HttpError } from "./httpError.ts";
import { multipartBoundary, readMultipart, type FormLimit } from "./multipart.ts";

/** The page refuses to send more than 512 MiB of images; the text parts need little more. */
export const MAX_JOB_FORM_BYTES = TOTAL_IMAGE_PAYLOAD_LIMIT_BYTES + 1024 * 1024;
const JOB_FORM_LIMIT: FormLimit = {
  bytes: MAX_JOB_FORM_BYTES,
  tooLargeMessage: "上传内容过大，参考图和蒙版合计不能超过 512 MiB。",
};

export interface ServiceDeps {
  profiles: ProfileStore;
  jobs: JobRegistry;
  adapters: Record<ProviderType, ProviderAdapter>;
  /** The port the service listens on (for the Host check). */
  port: () => number;
  /** The secret of this run, which every request must carry. */
  token: string;
}

/** A JSON answer, or bytes sent as they are with their media type. */
class BytesAnswer {
  readonly bytes: Buffer;
  readonly mediaType: string;
  constructor(bytes: Buffer, mediaType: string) {
    this.bytes = bytes;
    this.mediaType = mediaType;
  }
}

type Handler = (req: IncomingMessage, params: string[]) => Promise<[number, unknown]>;

interface Route {
  pattern: RegExp;
  methods: Partial<Record<string, Handler>>;
}

function sendJson(
  res: ServerResponse,
  status: number,
  body: unknown,
  extra: Record<string, string> = {},
): void {
  const text = JSON.stringify(body);
  res.writeHead(status, {
    "content-type": "application/json; charset=utf-8",
    "content-length": Buffer.byteLength(text),
    "cache-control": "no-store",
    "x-content-type-options": "nosniff",
    ...extra,
  });
  res.end(text);
}

function sendBytes(res: ServerResponse, answer: BytesAnswer, extra: Record<string, string>): void {
  res.writeHead(200, {
    "content-type": answer.mediaType,
    "content-length": answer.bytes.length,
    "cache-control": "no-store",
    "x-content-type-options": "nosniff",
    ...extra,
  });
  res.end(answer.bytes);
}

function errorBody(message: string): { error: { message: string } } {
  return { error: { message } };
}

/** Answers at once; what the client still sends is discarded unread, so it can take the answer. */
function refuse(
  req: IncomingMessage,
  res: ServerResponse,
  status: number,
  message: string,
  extra: Record<string, string> = {},
): void {
  req.resume();
  sendJson(res, status, errorBody(message), extra);
}

/** The adb tiers as a sentence names the choices: "low、medium 或 high". */
const ADB_TIER_CHOICES = `${ADB_QUALITY_TIERS.slice(0, -1).join("、")} 或 ${ADB_QUALITY_TIERS.at(-1)}`;

export const WRONG_TOKEN_TEXT = "本地后端服务拒绝了请求：访问令牌缺失或不正确。";

function describeJob(form: JobForm, type: ProviderType): string {
  const endpoint = type === "gemini" ? "generateContent" : form.images.length > 0 ? "edits" : "generations";
  return `type=${type} endpoint=${endpoint} n=${form.n} images=${form.images.length} mask=${form.mask ? "yes" : "no"} maxRetries=${form.maxRetries}`;
}

export function createRequestHandler(deps: ServiceDeps): (req: IncomingMessage, res: ServerResponse) => void {
  const { profiles, jobs } = deps;

  const listProfiles: Handler = async () => {
    const damagedStore = profiles.damagedNotice();
    return [
      200,
      damagedStore === undefined
        ? { profiles: profiles.list() }
        : { profiles: profiles.list(), damagedStore },
    ];
  };
  const createProfile: Handler = async (req) => [
    200,
    { profile: profiles.create(parseProfileInput(await readJsonBody(req))) },
  ];
  const updateProfile: Handler = async (req, [id]) => {
    const input = parseProfileInput(await readJsonBody(req));
    const profile = profiles.update(id!, input);
    if (profile === undefined) throw new HttpError(404, "服务商配置不存在。");
    return [200, { profile }];
  };
  const deleteProfile: Handler = async (_req, [id]) => {
    if (!profiles.remove(id!)) throw new HttpError(404, "服务商配置不存在。");
    return [200, { deleted: true, id }];
  };

  const submitJob: Handler = async (req) => {
    const boundary = multipartBoundary(req.headers["content-type"]);
    if (boundary === undefined) throw badRequest("生成请求必须是 multipart/form-data 表单。");
    if (declaredOver(req, JOB_FORM_LIMIT.bytes)) throw new HttpError(413, JOB_FORM_LIMIT.tooLargeMessage);
    const parts = await readMultipart(req, boundary, JOB_FORM_LIMIT);
    let found: StoredProfile | undefined;
    const form = parseJobForm(parts, (profileId) => {
      found = profiles.get(profileId);
      if (found === undefined) throw badRequest("所选服务商配置不存在，请在设置中重新选择。");
      return found.type;
    });
    const profile = found!;
    if (profile.apiKeyUnreadable) {
      throw badRequest(
        "无法读取该服务商配置保存的 API Key（密钥文件已更换或损坏），请在设置中重新填写 API Key。",
      );
    }
    if (profile.apiKey === undefined) throw badRequest("该服务商配置还没有 API Key，请在设置中填写后保存。");
    if (form.params.kind === "openai" && profile.mode === "adb" && !isAdbQualityTier(form.params.quality)) {
      throw badRequest(`adb 模式的质量（quality）只能是 ${ADB_TIER_CHOICES}。`);
    }
    const target: ProviderTarget = {
      baseUrl: profile.baseUrl,
      model: profile.model,
      mode: profile.mode,
      apiKey: profile.apiKey,
    };
    const adapter = deps.adapters[profile.type];
    const jobId = jobs.start(describeJob(form, profile.type), (signal) => adapter(target, form, signal));
    return [202, { jobId }];
  };
  const jobStatus: Handler = async (req, [id]) => {
    const job = jobs.get(id!);
    if (job === undefined) throw new HttpError(404, "生成任务不存在或已过期。");
    const query = new URLSearchParams((req.url ?? "").split("?")[1] ?? "");
    if (query.get(IMAGE_LINKS_PARAM.name) === IMAGE_LINKS_PARAM.value && job.result !== undefined) {
      return [200, { ...job, result: linkedResult(job.jobId, job.result) }];
    }
    return [200, job];
  };
  const jobImage: Handler = async (_req, [id, index]) => {
    const job = jobs.get(id!);
    if (job === undefined) throw new HttpError(404, "生成任务不存在或已过期。");
    const image = job.result === undefined ? undefined : jobImageBytes(job.result, Number(index));
    if (image === undefined) throw new HttpError(404, "生成任务没有这张图片。");
    return [200, new BytesAnswer(image.bytes, image.mediaType)];
  };
  const cancelJob: Handler = async (_req, [id]) => {
    if (!jobs.cancel(id!)) throw new HttpError(404, "生成任务不存在或已过期。");
    return [200, { deleted: true, jobId: id }];
  };

  const routes: Route[] = [
    { pattern: /^\/api\/provider-profiles$/, methods: { GET: listProfiles, POST: createProfile } },
    {
      pattern: /^\/api\/provider-profiles\/([^/]+)$/,
      methods: { PUT: updateProfile, DELETE: deleteProfile },
    },
    { pattern: /^\/api\/images\/generate$/, methods: { POST: submitJob } },
    { pattern: /^\/api\/images\/jobs\/([^/]+)$/, methods: { GET: jobStatus, DELETE: cancelJob } },
    { pattern: /^\/api\/images\/jobs\/([^/]+)\/images\/(\d+)$/, methods: { GET: jobImage } },
  ];

  return (req, res) => {
    const method = req.method ?? "GET";
    const origin = req.headers.origin;
    const cors = corsHeaders(req.headers);
    // A browser sends a preflight without the token; it tells only the app's page what it may send.
    if (method !== "OPTIONS" && !hasToken(req.headers, deps.token)) {
      refuse(req, res, 401, WRONG_TOKEN_TEXT, cors);
      return;
    }
    if (!isAllowedHost(req.headers.host, deps.port())) {
      refuse(req, res, 403, "Host not allowed");
      return;
    }
    // Only the app's page sends an Origin (the host and tests send none); a preflight always has one.
    const originRefused = origin === undefined ? method === "OPTIONS" : !isAllowedOrigin(origin);
    if (originRefused) {
      refuse(req, res, 403, "Origin not allowed");
      return;
    }
    if (method === "OPTIONS") {
      res.writeHead(204, preflightHeaders(req.headers));
      res.end();
      return;
    }
    const path = (req.url ?? "/").split("?")[0]!;
    const route = routes.find((candidate) => candidate.pattern.test(path));
    if (route === undefined) {
      refuse(req, res, 404, `Not found: ${method} ${path}`);
      return;
    }
    const handler = route.methods[method];
    if (handler === undefined) {
      req.resume();
      sendJson(res, 405, errorBody(`Method ${method} not allowed`), {
        ...cors,
        allow: Object.keys(route.methods).join(", "),
      });
      return;
    }
    let params: string[];
    try {
      params = (route.pattern.exec(path) ?? []).slice(1).map((segment) => decodeURIComponent(segment));
    } catch {
      sendJson(res, 404, errorBody("Not found"), cors);
      return;
    }
    handler(req, params).then(
      ([status, body]) =>
        body instanceof BytesAnswer ? sendBytes(res, body, cors) : sendJson(res, status, body, cors),
      (error: unknown) => {
        if (error instanceof HttpError) {
          // An oversized upload is not read to its end: the connection closes instead.
          const closing: Record<string, string> =
            error.status === 413 && !req.complete ? { connection: "close" } : {};
          if (error.status !== 413) req.resume();
          sendJson(res, error.status, errorBody(error.message), { ...cors, ...closing });
          return;
        }
        logLine(
          `internal error on ${method} ${path}: ${error instanceof Error ? error.message : String(error)}`,
        );
        sendJson(res, 500, errorBody("本地后端服务内部错误。"), cors);
      },
    );
  };
}
