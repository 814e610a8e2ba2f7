import { findUserByLogin } from "../accounts";
import { HttpError } from "../http";
import { bodyOf, textOf } from "../requestBody";
import { type AuthContext, clientAddress } from "./context";
import { readDeviceFields, signInDevice } from "./deviceSignIn";
import { verifySecret } from "./passwords";

export const WRONG_LOGIN_TEXT = "Kullanıcı adı veya şifre hatalı";

/** Sign-in with user name (or e-mail) and password. */
export function registerPasswordLogin(ctx: AuthContext): void {
  const { db, router, limits } = ctx;
  router.add("POST", "/v1/auth/login", async (req) => {
    const body = await bodyOf(req);
    const login = textOf(body, "username", { max: 300 }).toLowerCase();
    const password = textOf(body, "password", { max: 200, trim: false });
    const device = readDeviceFields(body);
    limits.loginPerClient(clientAddress(req));
    limits.loginPerAccount(login);
    const user = login ? findUserByLogin(db, login) : undefined;
    const matches = await verifySecret(password, user?.password_hash);
    if (!user || !matches) throw new HttpError(401, WRONG_LOGIN_TEXT, "invalid_credentials");
    return { body: signInDevice(ctx, user, device) };
  });
}
