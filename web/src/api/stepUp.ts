import { ApiError } from "./errors";

export const STEP_UP_HEADER = "X-Step-Up-Token";

export function isStepUpRequired(error: unknown): boolean {
  return error instanceof ApiError && error.code === "step_up_required";
}

/**
 * Runs an operation the service guards with a fresh password proof. When the service asks for it, `confirm`
 * gets a step-up token (it asks for the password and calls `stepUpPassword`; nothing means the user declined)
 * and the operation is repeated once with that token.
 */
export async function withStepUp<T>(
  operation: (stepUpToken?: string) => Promise<T>,
  confirm: () => Promise<string | undefined>,
  stepUpToken?: string,
): Promise<T> {
  try {
    return await operation(stepUpToken);
  } catch (error) {
    if (!isStepUpRequired(error)) throw error;
    const token = await confirm();
    if (!token) throw error;
    return operation(token);
  }
}

/** The step-up header when a token is given. */
export function stepUpHeaders(stepUpToken: string | undefined): Record<string, string> {
  return stepUpToken ? { [STEP_UP_HEADER]: stepUpToken } : {};
}
