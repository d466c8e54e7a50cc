import { compareCodeUnits } from '../../catalog/text';

export interface SearchHit {
  key: string;
  score: number;
}

function byScoreThenKey(a: SearchHit, b: SearchHit): number {
  return b.score - a.score || compareCodeUnits(a.key, b.key);
}

/**
 * The best hits under the limit without sorting every candidate: hits gather in a buffer that is
 * cut back to the limit whenever it doubles, and a hit below the last kept one is refused at once.
 * A limit that is no count (Infinity, a fraction, a negative number) takes the plain sort and slice.
 */
export class TopHits {
  private hits: SearchHit[] = [];
  private worst: SearchHit | undefined;
  readonly needed: number;

  constructor(private readonly limit: number) {
    this.needed = Number.isSafeInteger(limit) && limit >= 0 ? limit : Infinity;
  }

  offer(key: string, score: number): void {
    const worst = this.worst;
    if (worst && (score < worst.score || (score === worst.score && key > worst.key))) return;
    this.hits.push({ key, score });
    if (this.hits.length >= 2 * this.needed + 64) this.cut();
  }

  best(): SearchHit[] {
    return this.hits.sort(byScoreThenKey).slice(0, this.limit);
  }

  private cut(): void {
    this.hits.sort(byScoreThenKey).length = this.needed;
    this.worst = this.hits[this.needed - 1];
  }
}
