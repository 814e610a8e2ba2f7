/** A short tick on devices that can vibrate (opening a conversation, new chat, send). */
export function hapticTick(): void {
  try {
    navigator.vibrate?.(12);
  } catch {
    // Vibration is a nicety; blocked or absent is fine.
  }
}
