// Seals API keys with AES-256-GCM. The 32-byte key lives in its own file beside
// the database, readable by the user only, so a copy of the database alone
// reveals no API key.
import crypto from "node:crypto";
import fs from "node:fs";
import path from "node:path";
import { logLine } from "../log.ts";
import { syncFolder } from "./syncFolder.ts";

const KEY_BYTES = 32;
const IV_BYTES = 12;
const FORMAT = "v1";

export interface SecretBox {
  seal(plain: string, context: string): string;
  /** The plain text, or undefined when the sealed value cannot be opened. */
  open(sealed: string, context: string): string | undefined;
}

function readKeyFile(keyPath: string): Buffer | undefined {
  try {
    return fs.readFileSync(keyPath);
  } catch (error) {
    if ((error as NodeJS.ErrnoException).code === "ENOENT") return undefined;
    throw error;
  }
}

function createKeyFile(keyPath: string): Buffer {
  const key = crypto.randomBytes(KEY_BYTES);
  const fd = fs.openSync(keyPath, "wx", 0o600);
  try {
    fs.writeSync(fd, key);
    fs.fsyncSync(fd);
  } finally {
    fs.closeSync(fd);
  }
  // Without its folder entry on the disk a power cut would take the key, and every key sealed with it.
  syncFolder(path.dirname(keyPath));
  return key;
}

/** Loads the key file, or creates it when missing. A damaged file is kept aside, not overwritten. */
export function loadKey(keyPath: string): Buffer {
  let key = readKeyFile(keyPath);
  if (key !== undefined && key.length !== KEY_BYTES) {
    const aside = `${keyPath}.damaged-${Date.now()}`;
    fs.renameSync(keyPath, aside);
    logLine(
      `key file ${keyPath} has ${key.length} bytes instead of ${KEY_BYTES}; kept as ${aside}, stored API keys must be entered again`,
    );
    key = undefined;
  }
  if (key === undefined) {
    try {
      key = createKeyFile(keyPath);
    } catch (error) {
      // Another process created it first.
      if ((error as NodeJS.ErrnoException).code !== "EEXIST") throw error;
      key = fs.readFileSync(keyPath);
    }
  }
  fs.chmodSync(keyPath, 0o600);
  return key;
}

export function createSecretBox(key: Buffer): SecretBox {
  return {
    seal(plain, context) {
      const iv = crypto.randomBytes(IV_BYTES);
      const cipher = crypto.createCipheriv("aes-256-gcm", key, iv);
      cipher.setAAD(Buffer.from(context, "utf8"));
      const body = Buffer.concat([cipher.update(plain, "utf8"), cipher.final()]);
      return [
        FORMAT,
        iv.toString("base64"),
        cipher.getAuthTag().toString("base64"),
        body.toString("base64"),
      ].join(".");
    },
    open(sealed, context) {
      const [format, iv, tag, body] = sealed.split(".");
      if (format !== FORMAT || iv === undefined || tag === undefined || body === undefined) return undefined;
      try {
        const decipher = crypto.createDecipheriv("aes-256-gcm", key, Buffer.from(iv, "base64"));
        decipher.setAAD(Buffer.from(context, "utf8"));
        decipher.setAuthTag(Buffer.from(tag, "base64"));
        return Buffer.concat([decipher.update(Buffer.from(body, "base64")), decipher.final()]).toString(
          "utf8",
        );
      } catch {
        return undefined;
      }
    },
  };
}
