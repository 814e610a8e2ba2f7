import { useState } from "preact/hooks";
import { ApiError } from "../../api/errors";
import { normalisePhone, type PhoneChannel, sendIdentityCode, sendPhoneCode } from "../../session/phone";
import type { SessionStore } from "../../session/sessionStore";
import { PhoneCodeStep, type SentCode } from "./PhoneCodeStep";
import { PhoneNumberStep } from "./PhoneNumberStep";
import { useCooldown } from "./useCooldown";
import { usePhoneConfig } from "./usePhoneConfig";
import { useSignInAttempt } from "./useSignInAttempt";

const RESEND_WAIT_SECONDS = 60;

/** Phone sign-in: the service's own code, or the identity provider's after the reCAPTCHA check. */
export function PhoneForm({ store }: { store: SessionStore }) {
  const config = usePhoneConfig();
  const cooldown = useCooldown();
  const sending = useSignInAttempt("phone.sendErr");
  const [phone, setPhone] = useState("+90");
  const [sent, setSent] = useState<SentCode | null>(null);
  const [token, setToken] = useState("");
  const [widgetBuild, setWidgetBuild] = useState(0);

  const cooling = cooldown.secondsLeft > 0;
  const sendDisabled = sending.busy || config.state !== "ready" || (!!config.siteKey && !token) || cooling;

  const send = (channel: PhoneChannel) => {
    if (sendDisabled) return;
    void sending.run(
      async () => {
        try {
          if (config.siteKey) {
            const sessionInfo = await sendIdentityCode(phone, token);
            setPhone(normalisePhone(phone));
            setSent((previous) => ({ sessionInfo, devCode: "", sends: (previous?.sends ?? 0) + 1 }));
          } else {
            const reply = await sendPhoneCode(phone, channel, token);
            setPhone(reply.phone);
            setSent((previous) => ({
              sessionInfo: "",
              devCode: reply.dev_code ?? "",
              sends: (previous?.sends ?? 0) + 1,
            }));
          }
          cooldown.start(RESEND_WAIT_SECONDS);
        } finally {
          // A reCAPTCHA token is good for one send.
          setToken("");
          setWidgetBuild((n) => n + 1);
        }
      },
      (failure) => {
        if (failure instanceof ApiError && failure.retryAfter > 0) cooldown.start(failure.retryAfter);
      },
    );
  };

  if (sent) {
    return (
      <PhoneCodeStep
        key={sent.sends}
        store={store}
        phone={phone}
        sent={sent}
        voiceSupported={config.voiceSupported}
        cooldownSeconds={cooldown.secondsLeft}
        sendBusy={sending.busy}
        sendError={sending.error}
        onCall={() => send("call")}
        onBack={() => {
          sending.clearError();
          setSent(null);
        }}
      />
    );
  }

  return (
    <PhoneNumberStep
      phone={phone}
      onPhone={setPhone}
      config={config}
      widgetBuild={widgetBuild}
      onToken={setToken}
      sendBusy={sending.busy}
      sendDisabled={sendDisabled}
      sendError={sending.error}
      cooldownSeconds={cooldown.secondsLeft}
      onSend={send}
    />
  );
}
