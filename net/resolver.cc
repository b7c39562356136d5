#include "net/resolver.h"

#include "net/ares_lookup.h"
#include "net/getent_lookup.h"
#include "util/spawn.h"

namespace qv::net {
namespace {

// getent until it shows it cannot answer these lookups; then c-ares takes
// over what it had, and every lookup after.
class GetentThenAres final : public Lookups {
 public:
  explicit GetentThenAres(std::unique_ptr<GetentLookups> getent)
      : getent_(getent.get()), lookups_(std::move(getent)) {}

  void Start(NameLookup& lookup) override {
    lookups_->Start(lookup);
    FallBack();
  }
  void AddFds(std::vector<pollfd>& fds) override { lookups_->AddFds(fds); }
  void Process(const std::vector<pollfd>& fds) override {
    lookups_->Process(fds);
    FallBack();
  }
  std::chrono::milliseconds Wait(std::chrono::milliseconds limit) override { return lookups_->Wait(limit); }
  void Cancel() override { lookups_->Cancel(); }

 private:
  void FallBack() {
    if (getent_ == nullptr || !getent_->CannotAnswer()) return;
    std::vector<NameLookup*> pending = getent_->Take();
    getent_ = nullptr;
    lookups_ = OpenAresLookups();
    for (NameLookup* lookup : pending) lookups_->Start(*lookup);
  }

  GetentLookups* getent_;  // lookups_ while it is getent, else null
  std::unique_ptr<Lookups> lookups_;
};

}  // namespace

std::unique_ptr<Lookups> OpenResolver(const std::vector<std::string>& getent_paths) {
  // The static program cannot load the host's NSS modules itself; getent can.
  std::string getent = FirstExecutableFile(getent_paths);
  if (getent.empty()) return OpenAresLookups();
  return std::make_unique<GetentThenAres>(OpenGetentLookups(getent));
}

}  // namespace qv::net
