import type { ServiceContext } from "../context";
import { registerAccount } from "./account";
import { registerAdmin } from "./admin";
import type { AuthContext } from "./context";
import { registerEmailSignUp } from "./email";
import { registerIdentityProviderStandIn } from "./identityProviderStandIn";
import { registerPasskeys } from "./passkeys";
import { registerPasswordLogin } from "./passwordLogin";
import { registerPhoneSignIn } from "./phone";
import { registerQrLink } from "./qrLink";
import { authLimits } from "./rateLimits";
import { registerRecovery } from "./recovery";
import { registerRegLock } from "./regLock";
import { secretSealer } from "./secretSealer";
import { registerSessions } from "./sessions";
import { registerStepUp } from "./stepUp";

/** What the test controls reach of the sign-in area. */
export interface AuthArea {
  ctx: AuthContext;
  identityProvider: { lastCode(phone: string): string | undefined } | undefined;
}

/** Every way into an account, the session calls, administrators, and the account's own settings. */
export function registerAuth(service: ServiceContext): AuthArea {
  const ctx: AuthContext = {
    ...service,
    sealer: secretSealer(service.settings.dataDir),
    limits: authLimits(service.db, service.clock.now),
    devCodes: service.settings.devCodes ?? service.settings.testControls,
    phone: {
      provider: service.settings.phoneProvider ?? "zelk",
      siteKey: service.settings.recaptchaSiteKey ?? "",
    },
    idTokenKeys: new Map(),
  };
  registerEmailSignUp(ctx);
  registerPasswordLogin(ctx);
  registerRecovery(ctx);
  registerPhoneSignIn(ctx);
  registerQrLink(ctx);
  registerSessions(ctx);
  registerStepUp(ctx);
  registerPasskeys(ctx);
  registerAdmin(ctx);
  registerRegLock(ctx);
  registerAccount(ctx);
  const identityProvider =
    (service.settings.identityProviderStandIn ?? service.settings.testControls)
      ? registerIdentityProviderStandIn(ctx)
      : undefined;
  return { ctx, identityProvider };
}
