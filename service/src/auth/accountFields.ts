import { HttpError } from "../http";

const USERNAME = /^[a-z0-9_.]{3,32}$/;
/** Placeholder user names of phone-created accounts; nobody may choose one. */
const PLACEHOLDER_USERNAME = /^p_[0-9a-f]{12}$/;
const EMAIL = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;

export const USERNAME_TAKEN_TEXT = "Bu kullanıcı adı alınmış";
export const EMAIL_TAKEN_TEXT = "Bu e-posta zaten kayıtlı";

export function requireUsername(text: string): string {
  const username = text.toLowerCase();
  if (!USERNAME.test(username) || PLACEHOLDER_USERNAME.test(username))
    throw new HttpError(
      400,
      "Kullanıcı adı 3-32 karakter olmalı: küçük harf, rakam, nokta veya alt çizgi",
      "invalid_username",
    );
  return username;
}

export function requireEmail(text: string): string {
  const email = text.toLowerCase();
  if (email.length > 254 || !EMAIL.test(email))
    throw new HttpError(400, "Geçerli bir e-posta adresi gir", "invalid_email");
  return email;
}

export function requireDisplayName(text: string, fallback: string): string {
  const name = text || fallback;
  if ([...name].length > 64)
    throw new HttpError(400, "Görünen ad en fazla 64 karakter olabilir", "invalid_name");
  return name;
}

/** True when SQLite refused a row for a UNIQUE column (a race with another sign-up). */
export function isUniqueViolation(error: unknown): boolean {
  return (error as { code?: unknown })?.code === "SQLITE_CONSTRAINT_UNIQUE";
}
