/*
 * Wraps a port discovery so that the named ports come first, are skipped by the probe, and count
 * as present. Every wrapped part shares one copy of the names.
 */
#include "NamedPorts.h"

#include <algorithm>
#include <memory>

TPortDiscovery WithNamedPorts(TPortDiscovery Discovery, std::vector<TByteString> Names) {
  // With no names the discovery is returned as it is.
  if (Names.empty()) {
    return Discovery;
  }
  const auto named = std::make_shared<const std::vector<TByteString>>(std::move(Names));
  const auto isNamed = [named](const TByteString& Name) {
    return std::find(named->begin(), named->end(), Name) != named->end();
  };
  TPortDiscovery withNamed = Discovery;
  withNamed.Candidates = [named, isNamed, candidates = Discovery.Candidates] {
    std::vector<TPortCandidate> all;
    for (const TByteString& name : *named) {
      // A name given twice is listed once, at its first place.
      if (std::none_of(all.begin(), all.end(),
                       [&](const TPortCandidate& Port) { return Port.Name == name; })) {
        all.push_back({name, {}});
      }
    }
    for (TPortCandidate& candidate : candidates()) {
      // A discovered port with a named port's name is dropped, so the named entry, which has no
      // description, stands alone at the front.
      if (!isNamed(candidate.Name)) {
        all.push_back(std::move(candidate));
      }
    }
    return all;
  };
  withNamed.StartProbing = [isNamed, startProbing = Discovery.StartProbing] {
    return TPortProbe([isNamed, probe = startProbing()](const TByteString& Name) {
      // A named port gets 0 without calling the underlying probe.
      return isNamed(Name) ? 0 : probe(Name);
    });
  };
  // Wrapped only when set, so a discovery without this check still has none.
  if (Discovery.PresentWithoutOpening) {
    withNamed.PresentWithoutOpening =
        [isNamed, present = Discovery.PresentWithoutOpening](const TByteString& Name) {
          return isNamed(Name) || present(Name);
        };
  }
  return withNamed;
}
