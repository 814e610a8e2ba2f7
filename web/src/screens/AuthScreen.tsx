import { PlaceholderCard } from "../ui/PlaceholderCard";
import { LangSelect } from "./LangSelect";

export function AuthScreen({ variant }: { variant: "app" | "ops" }) {
  return variant === "ops" ? (
    <PlaceholderCard icon="shield" title="Zelk Operations" text="Operator sign-in is coming to this console.">
      <LangSelect />
    </PlaceholderCard>
  ) : (
    <PlaceholderCard
      icon="chat"
      title="Zelk"
      text="Sign-in with your phone number or a linked device is coming."
    >
      <LangSelect />
    </PlaceholderCard>
  );
}
