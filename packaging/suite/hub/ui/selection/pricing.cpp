// Pricing rules.
