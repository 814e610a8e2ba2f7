import "./auth/form.css";
import "./auth/auth.css";
import type { SessionStore } from "../session/sessionStore";
import { AppSignIn } from "./auth/AppSignIn";
import { OpsSignIn } from "./auth/OpsSignIn";

/** What a device without a session sees: the messenger's sign-in, or the operators' on the admin route. */
export function AuthScreen({ variant, store }: { variant: "app" | "ops"; store: SessionStore }) {
  return variant === "ops" ? <OpsSignIn store={store} /> : <AppSignIn store={store} />;
}
