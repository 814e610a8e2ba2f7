import { randomBytes } from "node:crypto";
import { request } from "node:http";
import { afterAll, beforeAll } from "vitest";
import type { RunningService } from "../src/server";
import type { ServiceSettings } from "../src/settings";
import { startTestService } from "./harness";

export interface Reply {
  status: number;
  // biome-ignore lint/suspicious/noExplicitAny: replies are read loosely in tests
  body: any;
  headers: Headers;
}

export interface SignedIn {
  access_token: string;
  refresh_token: string;
  user: { id: string; username: string; credentials_set: boolean } & Record<string, unknown>;
  device: { id: string };
}

export const newIdentityKey = () => randomBytes(32).toString("base64");

/** The identity fields every device sign-in carries. */
export const deviceFields = (identity = newIdentityKey()) => ({
  identity_pubkey: identity,
  platform: "linux",
  device_name: "Linux Zelk",
});

let names = 0;
export const uniqueName = (prefix: string) => `${prefix}${process.pid % 1000}x${++names}`;

/** JSON calls against a test service, plus the account set-ups most tests start from. */
export function authClient(service: Pick<RunningService, "url">) {
  async function call(
    method: string,
    path: string,
    body?: unknown,
    headers: Record<string, string> = {},
  ): Promise<Reply> {
    const reply = await fetch(`${service.url}${path}`, {
      method,
      headers: { "Content-Type": "application/json", ...headers },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const text = await reply.text();
    return { status: reply.status, body: text ? JSON.parse(text) : undefined, headers: reply.headers };
  }
  const bearer = (token: string) => ({ Authorization: `Bearer ${token}` });

  async function emailCode(email: string): Promise<string> {
    const sent = await call("POST", "/v1/auth/email/send", { email });
    if (sent.status !== 200) throw new Error(`email code: ${JSON.stringify(sent.body)}`);
    return sent.body.dev_code;
  }

  /** Registers with an e-mail code; the password is "correct horse". */
  async function register(username = uniqueName("user")): Promise<SignedIn & { password: string }> {
    const email = `${username}@example.test`;
    const reply = await call("POST", "/v1/auth/register", {
      username,
      password: "correct horse",
      display_name: username,
      email,
      email_code: await emailCode(email),
      ...deviceFields(),
    });
    if (reply.status !== 200) throw new Error(`register: ${JSON.stringify(reply.body)}`);
    return { ...reply.body, password: "correct horse" };
  }

  /** A JSON call sent from another loopback address, as a second client machine would. */
  function callFrom(localAddress: string, method: string, path: string, body?: unknown): Promise<Reply> {
    const payload = body === undefined ? undefined : JSON.stringify(body);
    return new Promise((resolve, reject) => {
      const sent = request(
        `${service.url}${path}`,
        { method, localAddress, headers: { "Content-Type": "application/json" } },
        (reply) => {
          let text = "";
          reply.setEncoding("utf8");
          reply.on("data", (chunk: string) => {
            text += chunk;
          });
          reply.on("end", () =>
            resolve({
              status: reply.statusCode ?? 0,
              body: text ? JSON.parse(text) : undefined,
              headers: new Headers(),
            }),
          );
        },
      );
      sent.on("error", reject);
      sent.end(payload);
    });
  }

  return { call, callFrom, bearer, emailCode, register };
}

/**
 * One test service for the test file (started before its tests, closed after them) and an auth client for it.
 * `service()` is the running service, for tests that look into its database.
 */
export function authTestService(overrides: Partial<ServiceSettings> = {}) {
  let running: RunningService | undefined;
  const service = () => {
    if (!running) throw new Error("the test service starts in beforeAll");
    return running;
  };
  beforeAll(async () => {
    running = await startTestService(overrides);
  });
  afterAll(() => running?.close());
  const api = authClient({
    get url() {
      return service().url;
    },
  });
  return { service, api };
}
