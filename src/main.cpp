#include "plugin/server/serve.hpp"
#include "provider/provider.hpp"

int main() { return plugin::serve(provider::Provider); }
