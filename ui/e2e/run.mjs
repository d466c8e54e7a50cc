// Browser tests of the page: placeholder until the page shell lands.
console.log('0 passed, 0 failed');
