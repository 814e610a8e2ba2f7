import type { KeyObject } from "node:crypto";
import type { ServiceContext } from "../context";
import type { Request } from "../http";
import type { AuthLimits } from "./rateLimits";
import type { SecretSealer } from "./secretSealer";

/** The sign-in area's clock; tests move it forward to reach expiry without waiting. */
export interface AuthClock {
  /** Milliseconds since the epoch. */
  now(): number;
  advance(seconds: number): void;
}

export function authClock(): AuthClock {
  let offsetMs = 0;
  return {
    now: () => Date.now() + offsetMs,
    advance: (seconds) => {
      offsetMs += seconds * 1000;
    },
  };
}

/** What every module of the sign-in area shares, one per running service. */
export interface AuthContext extends ServiceContext {
  clock: AuthClock;
  sealer: SecretSealer;
  limits: AuthLimits;
  /** Replies may carry one-time codes as `dev_code`. */
  devCodes: boolean;
  /** The phone provider the client is told to use; test controls may switch it. */
  phone: { provider: "zelk" | "firebase"; siteKey: string };
  /** Keys whose phone id tokens the service accepts, by key id; the stand-in provider adds its own. */
  idTokenKeys: Map<string, KeyObject>;
}

export const nowSeconds = (ctx: AuthContext) => Math.floor(ctx.clock.now() / 1000);

export function clientAddress(req: Request): string {
  return req.raw.socket.remoteAddress ?? "";
}
