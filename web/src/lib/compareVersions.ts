function versionPart(text: string | undefined): number {
  const digits = /^\d+/.exec(text ?? "");
  return digits ? Number.parseInt(digits[0], 10) : 0;
}

/**
 * Compares dotted version texts part by part from the left: negative when a is older, positive when
 * newer, 0 when equal. A part that does not start with digits, or a missing part, counts 0.
 */
export function compareVersions(a: string, b: string): number {
  const left = a.split(".");
  const right = b.split(".");
  const length = Math.max(left.length, right.length);
  for (let i = 0; i < length; i++) {
    const difference = versionPart(left[i]) - versionPart(right[i]);
    if (difference !== 0) return difference;
  }
  return 0;
}
