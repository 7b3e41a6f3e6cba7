// The proxy a provider call goes through, read from the environment the way
// curl reads it: https_proxy for https URLs, http_proxy for http URLs, else
// all_proxy; each also in upper case (the lower-case name wins). no_proxy (or
// NO_PROXY) alone decides which hosts go direct: "*" for all, a name for that
// host and every host under it, an IP address or a CIDR range. Nothing else
// goes direct on its own, loopback addresses included.
import http from "node:http";
import https from "node:https";
import net from "node:net";
import { HttpProxyAgent } from "http-proxy-agent";
import { HttpsProxyAgent } from "https-proxy-agent";

type Environment = Readonly<Record<string, string | undefined>>;

/** The variable's value, lower-case name first; blank counts as unset. */
function variable(env: Environment, name: string): string | undefined {
  for (const key of [name.toLowerCase(), name.toUpperCase()]) {
    const value = env[key]?.trim();
    if (value !== undefined && value !== "") return value;
  }
  return undefined;
}

/** A host without the brackets of an IPv6 literal and without a trailing dot, lower-cased. */
function bareHost(host: string): string {
  return host
    .replace(/^\[(.*)\]$/, "$1")
    .replace(/\.$/, "")
    .toLowerCase();
}

function inRange(host: string, entry: string): boolean {
  const slash = entry.indexOf("/");
  if (slash < 0) return false;
  const network = bareHost(entry.slice(0, slash));
  const prefix = Number(entry.slice(slash + 1));
  const family = net.isIP(network);
  if (family === 0 || net.isIP(host) !== family || !Number.isInteger(prefix)) return false;
  const list = new net.BlockList();
  try {
    list.addSubnet(network, prefix, family === 6 ? "ipv6" : "ipv4");
  } catch {
    return false;
  }
  return list.check(host, family === 6 ? "ipv6" : "ipv4");
}

/** Whether no_proxy sends this host direct. */
export function bypassesProxy(hostname: string, env: Environment): boolean {
  const list = variable(env, "no_proxy");
  if (list === undefined) return false;
  const host = bareHost(hostname);
  for (const raw of list.split(/[\s,]+/)) {
    if (raw === "") continue;
    if (raw === "*") return true;
    // An entry may carry a port (curl ignores it); an IPv6 entry is bracketed when it does.
    const entry = /^\[.*\]:\d+$/.test(raw) || /^[^:]+:\d+$/.test(raw) ? raw.replace(/:\d+$/, "") : raw;
    if (inRange(host, entry)) return true;
    const name = bareHost(entry.replace(/^\*?\./, ""));
    if (name === "") continue;
    if (host === name) return true;
    if (net.isIP(host) === 0 && host.endsWith(`.${name}`)) return true;
  }
  return false;
}

/** The proxy URL for a request to `url`, or undefined to go direct. */
export function proxyFor(url: URL, env: Environment): URL | undefined {
  const scheme = url.protocol === "https:" ? "https_proxy" : "http_proxy";
  const value = variable(env, scheme) ?? variable(env, "all_proxy");
  if (value === undefined || bypassesProxy(url.hostname, env)) return undefined;
  // As in curl, a proxy named without a scheme is an HTTP proxy.
  const proxy = new URL(/^[a-z][a-z0-9+.-]*:\/\//i.test(value) ? value : `http://${value}`);
  if (proxy.protocol !== "http:" && proxy.protocol !== "https:") {
    throw new ProxySchemeError(proxy.protocol);
  }
  return proxy;
}

/** A proxy of a kind the service cannot speak (socks and the like). */
export class ProxySchemeError extends Error {
  override name = "ProxySchemeError";
  constructor(protocol: string) {
    super(`不支持的代理类型 ${protocol.replace(/:$/, "")}（只支持 http:// 和 https:// 代理）`);
  }
}

// A fresh connection per request (see nodeFetch): no agent keeps sockets alive.
const directAgents = {
  "http:": new http.Agent({ keepAlive: false }),
  "https:": new https.Agent({ keepAlive: false }),
};

/** The agent that carries a request to `url`: direct, or through the environment's proxy. */
export function agentFor(url: URL, env: Environment = process.env): http.Agent {
  const proxy = proxyFor(url, env);
  const direct = url.protocol === "https:" ? directAgents["https:"] : directAgents["http:"];
  if (proxy === undefined) return direct;
  // https URLs go through a CONNECT tunnel; plain http ones are sent to the proxy in absolute form.
  return url.protocol === "https:"
    ? new HttpsProxyAgent(proxy, { keepAlive: false })
    : new HttpProxyAgent(proxy, { keepAlive: false });
}
