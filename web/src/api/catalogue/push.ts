import type { OperationContext } from "./context";

export interface PushSubscriptionKeys {
  endpoint: string;
  p256dh: string;
  auth: string;
}

/** Web push, offered in plain browsers only. */
export function pushOperations(ctx: OperationContext) {
  return {
    vapid: () => ctx.call<{ public_key: string }>("GET", "/v1/push/vapid"),
    subscribePush: (subscription: PushSubscriptionKeys) =>
      ctx.call("POST", "/v1/push/subscribe", {
        kind: "web",
        endpoint: subscription.endpoint,
        p256dh: subscription.p256dh,
        auth: subscription.auth,
        multi_account: true,
      }),
  };
}
