import type { PhoneConfig } from "../../session/phone";

export interface UsablePhoneConfig {
  /** Empty when the service sends its own codes without a reCAPTCHA check. */
  siteKey: string;
  voiceSupported: boolean;
}

/** The phone configuration the form can work with, or nothing when the reply cannot be trusted. */
export function readPhoneConfig(reply: PhoneConfig | null | undefined): UsablePhoneConfig | null {
  if (reply?.ok !== true || typeof reply.site_key !== "string") return null;
  if (typeof reply.provider !== "string" || !reply.provider) return null;
  const siteKey = reply.site_key.trim();
  // The identity provider always needs the reCAPTCHA check; without a key no SMS could be sent.
  if (reply.provider === "firebase" && !siteKey) return null;
  return { siteKey, voiceSupported: reply.provider !== "firebase" && reply.voice_supported === true };
}
