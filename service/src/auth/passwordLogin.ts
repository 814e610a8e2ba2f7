import { findUserByLogin, type UserRow } from "../accounts";
import { HttpError, type Request } from "../http";
import { rateLimited } from "../rateLimit";
import { bodyOf, textOf } from "../requestBody";
import { type AuthContext, clientAddress } from "./context";
import { readDeviceFields, signInDevice } from "./deviceSignIn";
import { verifySecret } from "./passwords";

export const WRONG_LOGIN_TEXT = "Kullanıcı adı veya şifre hatalı";

/**
 * The account a user name (or e-mail) and password open. Every try counts against the account from this
 * client address and against the account as a whole, before the password is checked (so parallel guesses
 * count too); a right password takes its try back, so only wrong ones lock.
 */
export async function checkPassword(
  ctx: AuthContext,
  req: Request,
  login: string,
  password: string,
): Promise<UserRow> {
  const { db, limits } = ctx;
  limits.loginPerClient(clientAddress(req));
  const user = login ? findUserByLogin(db, login) : undefined;
  // Unknown names are throttled alike, so the answers do not tell which accounts exist.
  const account = user ? `user:${user.id}` : `name:${login}`;
  const source = `${account}\n${clientAddress(req)}`;
  const wait = Math.max(
    limits.loginFailuresPerSource.count(source),
    limits.loginFailuresPerAccount.count(account),
  );
  if (wait > 0) throw rateLimited(wait);
  const matches = await verifySecret(password, user?.password_hash);
  if (!user || !matches) throw new HttpError(401, WRONG_LOGIN_TEXT, "invalid_credentials");
  limits.loginFailuresPerSource.release(source);
  limits.loginFailuresPerAccount.release(account);
  return user;
}

/** Sign-in with user name (or e-mail) and password; administrators add their one-time code. */
export function registerPasswordLogin(ctx: AuthContext): void {
  ctx.router.add("POST", "/v1/auth/login", async (req) => {
    const body = await bodyOf(req);
    const login = textOf(body, "username", { max: 300 }).toLowerCase();
    const password = textOf(body, "password", { max: 200, trim: false });
    const device = readDeviceFields(body);
    const user = await checkPassword(ctx, req, login, password);
    return { body: signInDevice(ctx, user, device) };
  });
}
