import { MAX_USER_KEYS, type UserState } from './cache-files';

/** Moves the key to the front of the recent items. */
export function withUse(state: UserState, itemKey: string): UserState {
  const recent = [itemKey, ...state.recent.filter((key) => key !== itemKey)].slice(0, MAX_USER_KEYS);
  return { ...state, recent };
}

/** Unpins a pinned key; otherwise pins it last, dropping the oldest pin beyond the limit. */
export function withPinToggled(state: UserState, itemKey: string): UserState {
  const pinned = state.pinned.includes(itemKey)
    ? state.pinned.filter((key) => key !== itemKey)
    : [...state.pinned, itemKey].slice(-MAX_USER_KEYS);
  return { ...state, pinned };
}

export function withEnabled(state: UserState, catalogId: string, enabled: boolean): UserState {
  if (enabled) return { ...state, disabled: state.disabled.filter((id) => id !== catalogId) };
  return state.disabled.includes(catalogId) ? state : { ...state, disabled: [...state.disabled, catalogId] };
}
