# Browser and document tests.
