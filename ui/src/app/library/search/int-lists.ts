// Lists of 32-bit integers that the index is packed into.

const FIRST_CHUNK = 1 << 10;
// Large enough that a big build's postings stream takes a few dozen typed arrays, not hundreds: each
// new one costs the engines far more than the values written to it.
const LAST_CHUNK = 1 << 18;

/**
 * A growable list of 32-bit integers in chunks, each twice the last up to a bound: it grows
 * without copying, so a large build writes each value once before it is packed.
 */
export class IntList {
  private readonly full: Int32Array[] = [];
  private current = new Int32Array(FIRST_CHUNK);
  private used = 0;
  private fullLength = 0;

  push(value: number): void {
    if (this.used === this.current.length) this.nextChunk();
    this.current[this.used++] = value;
  }

  /** The values, chunk by chunk, in the order pushed. */
  chunks(): Int32Array[] {
    return [...this.full, this.current.subarray(0, this.used)];
  }

  /** The values in one array of their own length. */
  pack(): Int32Array {
    const packed = new Int32Array(this.fullLength + this.used);
    let at = 0;
    for (const chunk of this.chunks()) {
      packed.set(chunk, at);
      at += chunk.length;
    }
    return packed;
  }

  private nextChunk(): void {
    this.full.push(this.current);
    this.fullLength += this.current.length;
    this.current = new Int32Array(Math.min(this.current.length * 2, LAST_CHUNK));
    this.used = 0;
  }
}

export function grownCopy(values: Int32Array): Int32Array<ArrayBuffer> {
  const larger = new Int32Array(values.length * 2);
  larger.set(values);
  return larger;
}

/** The first position whose value is greater than target. */
export function upperBound(values: Int32Array, target: number): number {
  let low = 0;
  let high = values.length;
  while (low < high) {
    const middle = (low + high) >>> 1;
    if (values[middle]! <= target) low = middle + 1;
    else high = middle;
  }
  return low;
}

/** Offset lists, each closed by its total, as one list: each list's offsets count after the totals of those before it. */
export function joinedOffsets(lists: readonly Int32Array[]): Int32Array {
  const joined = new Int32Array(lists.reduce((sum, list) => sum + list.length - 1, 0) + 1);
  let at = 0;
  let base = 0;
  for (const list of lists) {
    const last = list.length - 1;
    for (let i = 0; i < last; i++) joined[at++] = list[i]! + base;
    base += list[last]!;
  }
  joined[at] = base;
  return joined;
}
