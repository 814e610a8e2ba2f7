import { serviceApi } from "../api/catalogue";
import { isDesktopHost } from "../api/platform";
import { apiRequest } from "../api/request";
import { fromCanonicalBase64Url, toBase64Url } from "../bytes";
import { errorText, type Translate } from "../i18n/errorTexts";
import { KeyedError } from "../i18n/keyedError";
import { deviceIdentityFields } from "./deviceIdentity";
import { type Session, type SignInReply, sessionFromSignIn, storeSession } from "./sessionRecord";

const PASSKEY_TIMEOUT_MS = 120_000;

export function passkeyConfig(): Promise<{ enabled?: boolean }> {
  return apiRequest<{ enabled?: boolean }>("/v1/auth/passkey/config");
}

function platformHasPasskeys(): boolean {
  return (
    typeof PublicKeyCredential !== "undefined" &&
    typeof navigator !== "undefined" &&
    typeof navigator.credentials?.get === "function"
  );
}

/** Passkeys are offered only in plain browsers that have them and when the service enables them. */
export async function passkeysAvailable(): Promise<boolean> {
  if (isDesktopHost() || !platformHasPasskeys()) return false;
  try {
    return (await passkeyConfig()).enabled === true;
  } catch {
    return false;
  }
}

interface LoginChallenge {
  challenge: string;
  rp_id: string;
  challenge_id: string;
}

export async function passkeyLogin(): Promise<Session> {
  const begin = await apiRequest<LoginChallenge>("/v1/auth/passkey/login/begin", {
    method: "POST",
    body: "{}",
  });
  const credential = (await navigator.credentials.get({
    publicKey: {
      challenge: fromCanonicalBase64Url(begin.challenge),
      rpId: begin.rp_id,
      userVerification: "required",
      timeout: PASSKEY_TIMEOUT_MS,
    },
  })) as PublicKeyCredential | null;
  if (!credential) throw new KeyedError("passkey.noneChosen");
  const response = credential.response as AuthenticatorAssertionResponse;
  const reply = await apiRequest<SignInReply>("/v1/auth/passkey/login/finish", {
    method: "POST",
    body: JSON.stringify({
      challenge_id: begin.challenge_id,
      id: toBase64Url(credential.rawId),
      client_data_json: toBase64Url(response.clientDataJSON),
      authenticator_data: toBase64Url(response.authenticatorData),
      signature: toBase64Url(response.signature),
      user_handle: response.userHandle ? toBase64Url(response.userHandle) : "",
      ...(await deviceIdentityFields()),
    }),
  });
  const session = sessionFromSignIn(reply);
  storeSession(session);
  return session;
}

/** Adds a passkey to the signed-in account. */
export async function passkeyRegister(session: Session, name: string): Promise<void> {
  const api = serviceApi(session);
  const begin = await api.passkeyBegin();
  const user = begin.user as { id: string; name: string; displayName?: string };
  const credential = (await navigator.credentials.create({
    publicKey: {
      challenge: fromCanonicalBase64Url(begin.challenge),
      rp: begin.rp as unknown as PublicKeyCredentialRpEntity,
      user: {
        id: fromCanonicalBase64Url(user.id),
        name: user.name,
        displayName: user.displayName || user.name,
      },
      pubKeyCredParams: [{ type: "public-key", alg: -7 }],
      excludeCredentials: (Array.isArray(begin.exclude) ? begin.exclude : []).map((id) => ({
        type: "public-key" as const,
        id: fromCanonicalBase64Url(String(id)),
      })),
      authenticatorSelection: {
        residentKey: "required",
        requireResidentKey: true,
        userVerification: "required",
      },
      attestation: "none",
      timeout: PASSKEY_TIMEOUT_MS,
    },
  })) as PublicKeyCredential | null;
  if (!credential) throw new KeyedError("passkey.noneCreated");
  const response = credential.response as AuthenticatorAttestationResponse;
  await api.passkeyFinish({
    challenge_id: begin.challenge_id,
    client_data_json: toBase64Url(response.clientDataJSON),
    attestation_object: toBase64Url(response.attestationObject),
    name,
  });
}

// Keys of the platform's refusals; a cancel or an abort by the user shows nothing.
const PLATFORM_TEXT_KEYS: Readonly<Record<string, string>> = {
  NotAllowedError: "",
  AbortError: "",
  InvalidStateError: "passkey.exists",
  SecurityError: "passkey.unsupported",
  NotSupportedError: "passkey.unsupported",
};

/** What the sign-in and settings screens show for a failed passkey action, in the language of `t`. */
export function passkeyErrorText(error: unknown, t: Translate): string {
  if (typeof DOMException !== "undefined" && error instanceof DOMException) {
    const key = Object.hasOwn(PLATFORM_TEXT_KEYS, error.name)
      ? (PLATFORM_TEXT_KEYS[error.name] as string)
      : "passkey.failedRetry";
    return key ? t(key) : "";
  }
  return errorText(error, t, "passkey.failed");
}
