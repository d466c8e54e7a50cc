import { Directive, input } from '@angular/core';

/** A row of a listbox: the option role with its selected state, as a state and as a class. */
@Directive({
  selector: '[kivoOption]',
  host: { role: 'option', '[class.selected]': 'kivoOption()', '[attr.aria-selected]': 'kivoOption()' },
})
export class OptionDirective {
  /** Whether this row is the selected one. */
  readonly kivoOption = input.required<boolean>();
}
