var I, S: Integer; T: String;
function Twice(X: Integer): Integer;
begin
  Result := X * 2;
end;
procedure MasterData1OnBeforePrint(Sender: TfrxComponent);
begin
  S := 0;
  for I := 1 to 10 do S := S + Twice(I);
  while S > 0 do S := S - 7;
  repeat I := I - 1 until I < 0;
  if S < 0 then Memo3.Text := 'neg' + IntToStr(S) else exit;
  T := Copy(Trim(<frxDBDataset1."NC008">), 1, 1);
  Memo4.Text := T;
end;
begin
  for I := 10 downto 1 do begin T := T + 'x'; end;
end.
