import { startPage } from './app/shell/start';

startPage();
