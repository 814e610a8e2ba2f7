// The sign-in operations and the session store, under the names the screens use.
export { withStepUp } from "../api/stepUp";
export { adminLogin, adminLogout, adminRefresh } from "./adminSignIn";
export {
  approveLinkCode,
  createLinkCode,
  type LinkCode,
  type LinkStatus,
  linkReplyTrusted,
  parseLinkPayload,
  pollLinkCode,
} from "./deviceLink";
export { providerError } from "./identityProvider";
export {
  passkeyConfig,
  passkeyErrorText,
  passkeyLogin,
  passkeyRegister,
  passkeysAvailable,
} from "./passkeys";
export {
  isValidPassword,
  isValidRecoveryCode,
  normaliseRecoveryCode,
  passwordLogin,
  registerAccount,
  resetPassword,
  sendEmailCode,
  sendRecoveryCode,
} from "./passwordSignIn";
export {
  fetchPhoneConfig,
  normalisePhone,
  type PhoneConfig,
  phoneSignIn,
  sendIdentityCode,
  sendPhoneCode,
} from "./phone";
export { onIdentityRotated, postSignIn } from "./postSignIn";
export { refreshSession, revokeRefreshToken, revokeSession } from "./sessionCalls";
export {
  isAdminSession,
  loadStoredSession,
  type Session,
  type SessionUser,
  storeSession,
} from "./sessionRecord";
export { createSessionStore, type SessionState, type SessionStore } from "./sessionStore";
