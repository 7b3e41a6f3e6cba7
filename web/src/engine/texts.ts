// The task engine's own texts, shown as toasts, dialog texts or a task's error.

import { BACKEND_UNREACHABLE_TEXT } from "../clients/backendConnection";

export const EngineTexts = {
  interrupted: "请求中断",
  timeoutToast: "OpenAI 任务请求超时",
  taskRunning: "已有任务正在请求，请等待完成后再提交",
  retryWhileRunning: "已有任务正在请求，请等待完成后再重试",
  profileIncomplete: "请先完善请求 API 配置：",
  promptMissing: "请输入提示词",
  profileGone: "找不到此任务使用的后端服务商配置。",
  inputImageGone: "输入图片已不存在",
  maskImageGone: "遮罩图片已不存在",
  unknownProfile: "未知配置",
  profileMissingTitle: "找不到服务商配置",
  useCurrentProfile: "使用当前配置提交",
  abandonSubmit: "放弃提交",
  cancel: "取消",
  fullMaskTitle: "确认编辑整张图片？",
  fullMaskMessage: "当前遮罩覆盖了整张图片，提交后可能会重绘全部内容。是否继续？",
  fullMaskConfirm: "继续提交",
  hintNoBackend: BACKEND_UNREACHABLE_TEXT,
  hintNoUpstream:
    "请求已发送到本地后端服务，但上游服务商没有正常响应，请检查服务商 API 地址、网络或代理设置。",
  reusedSettings: "已复用任务设置。",
  recordDeleted: "记录已删除",
  dataCleared: "所选数据已清空",
  noImagesSelected: "选中的记录没有图片",
  notAnImage: "不是有效的图片",
} as const;

export function timeoutText(seconds: number): string {
  return `请求超时：超过 ${seconds} 秒仍未完成，请稍后重试或提高超时时间。`;
}

export function taskSaveFailedText(reason: string): string {
  return `任务记录保存失败，正在重试：${reason}`;
}

export function referenceLimitText(limit: number): string {
  return `参考图最多 ${limit} 张，请先移除多余图片`;
}

export function generationCompleteText(count: number): string {
  return `Generation complete: ${count} image(s)`;
}

/** The toast of a job that made fewer images than asked for, with the provider's reason. */
export function partialGenerationText(count: number, missingReason: string): string {
  return `${generationCompleteText(count)}。${missingReason}`;
}

export function submitProfileMissingMessage(reusedName: string, activeName: string): string {
  return `找不到复用任务所使用的服务商配置「${reusedName}」，要使用当前配置「${activeName}」提交任务吗？`;
}

export function reuseProfileMissingMessage(name: string, activeName: string): string {
  return `找不到此任务使用的服务商配置「${name}」，要改用当前配置「${activeName}」提交吗？`;
}

/** "Gemini" for gemini profiles, "OpenAI" for any other type. */
export function providerTypeName(type: string): string {
  return type === "gemini" ? "Gemini" : "OpenAI";
}
