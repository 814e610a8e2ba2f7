import type { KeyObject } from "node:crypto";
import type { ServiceContext } from "../context";
import type { Request } from "../http";
import type { AuthLimits } from "./rateLimits";
import type { SecretSealer } from "./secretSealer";

/** What every module of the sign-in area shares, one per running service. */
export interface AuthContext extends ServiceContext {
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
