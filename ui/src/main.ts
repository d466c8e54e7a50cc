import './app/shell/zod-config';
import { startPage } from './app/shell/start';

startPage();
