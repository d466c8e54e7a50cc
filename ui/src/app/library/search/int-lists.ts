// Lists of 32-bit integers that the index is packed into.

/** A growable list of 32-bit integers. */
export class IntList {
  private values = new Int32Array(1024);
  private count = 0;

  push(value: number): void {
    if (this.count === this.values.length) this.values = grownCopy(this.values);
    this.values[this.count++] = value;
  }

  pack(): Int32Array {
    return this.values.slice(0, this.count);
  }
}

const CHUNK_LENGTH = 1 << 16;

/** A long list of 32-bit integers in fixed chunks, which grows without copying. */
export class ChunkedInts {
  private readonly full: Int32Array[] = [];
  private current = new Int32Array(CHUNK_LENGTH);
  private used = 0;

  push(value: number): void {
    if (this.used === CHUNK_LENGTH) {
      this.full.push(this.current);
      this.current = new Int32Array(CHUNK_LENGTH);
      this.used = 0;
    }
    this.current[this.used++] = value;
  }

  /** The values, chunk by chunk, in the order pushed. */
  chunks(): Int32Array[] {
    return [...this.full, this.current.subarray(0, this.used)];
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
