import { Component } from '@angular/core';

@Component({
  selector: 'kivo-root',
  template: '<p>Kivo</p>',
})
export class AppComponent {}
