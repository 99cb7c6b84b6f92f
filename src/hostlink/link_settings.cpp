#include "hostlink/link_settings.h"


namespace devado {
namespace {

std::mutex current_lock;
std::shared_ptr<const TLinkConfig>& Current() {
  static std::shared_ptr<const TLinkConfig> current =
      std::make_shared<const TLinkConfig>(TLinkSettings{});
  return current;
}

}  // namespace

std::shared_ptr<platform::TlsContext> TLinkConfig::TlsContext(std::string& problem) const {
  std::lock_guard<std::mutex> guard(lock_);
  if (!made_) {
    made_ = true;
    if (settings_.tls_problem.empty()) {
      context_ = platform::MakeTlsContext(settings_.tls_settings, problem_);
    } else {
      problem_ = settings_.tls_problem;
    }
  }
  problem = problem_;
  return context_;
}

void SetLinkSettings(TLinkSettings settings) {
  auto config = std::make_shared<const TLinkConfig>(std::move(settings));
  std::lock_guard<std::mutex> guard(current_lock);
  Current() = std::move(config);
}

std::shared_ptr<const TLinkConfig> LinkConfig() {
  std::lock_guard<std::mutex> guard(current_lock);
  return Current();
}

}  // namespace devado
